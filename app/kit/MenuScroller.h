#pragma once

// The thin scroller of the popup menu's list and of the contact and booking
// lists: a dark rounded knob over a faint slot, fully shown while the list scrolls or the pointer is over it, resting
// at 30 % one second after scrolling stops or at once when the pointer leaves.

#include "runtime/Clock.h"

#include <QPointer>
#include <QScrollBar>

class QGraphicsOpacityEffect;
class QPropertyAnimation;

enum class MenuScrollerType { horizontal, vertical };

class MenuScroller : public QScrollBar {
    Q_OBJECT
public:
    explicit MenuScroller(QWidget* parent = nullptr);

    // The opacity last asked for: 0 at creation, then 1 or 0.3.
    qreal alpha() const { return alpha_; }
    MenuScrollerType type() const { return type_; }
    // The opacity the scroller shows now.
    qreal viewOpacity() const;

    // Nothing when `value` is already the recorded one (a running fade goes on).
    void setAlpha(qreal value, bool animated, double duration);
    // To the resting opacity in 0.25 s; nothing when already resting.
    void fadeOut();

    QRect knobRect() const;
    QRect slotRect() const;

protected:
    void sliderChange(SliderChange change) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void cancelPendingFadeOut();
    void animateOpacity(qreal to, double duration);

    qreal alpha_ = 0;
    MenuScrollerType type_ = MenuScrollerType::vertical;
    QGraphicsOpacityEffect* opacity_;
    QPointer<QPropertyAnimation> animation_;
    rt::TimerHandle pendingFadeOut_;
};
