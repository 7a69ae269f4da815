#pragma once

// The live level over a microphone icon: one rounded green bar that rises
// from a base line and moves to each new level over 200 ms.

#include "runtime/Clock.h"

#include <QRectF>
#include <QWidget>

#include <optional>

class VoiceView : public QWidget {
    Q_OBJECT
public:
    explicit VoiceView(QWidget* parent = nullptr);
    ~VoiceView() override;

    // Steps of a moving bar: every moving bar of the process steps on one
    // shared tick, so their repaints join one paint pass.
    static constexpr rt::Millis kStep{50};
    static constexpr rt::Millis kDuration{200};

    // The bounds at the last paint; absent until the first one.
    std::optional<QRectF> rect;
    // The larger geometry of the tool-bar microphones.
    bool isBottomIcon = false;

    // Moves the bar to `level` (clamped to 0..100) inside `inRect`. A bar at
    // rest takes its first step at once; a moving one on the next tick.
    void levelPath(int level, const QRectF& inRect);

    // The bar the last level asks for, in y-down view coordinates.
    QRectF targetBar() const { return target_; }
    // The bar as drawn now (mid-way included).
    QRectF currentBar() const;
    qreal cornerRadius() const { return isBottomIcon ? 3.0 : 2.0; }

    // Bar geometry for `level` in a `size` view.
    static QRectF barRect(const QSizeF& size, int level, bool bottomIcon);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class VoiceViewTicker;
    // Sets the height for `now`; true once the bar stands at its target.
    bool step(rt::SteadyTime now);
    void stop();

    QRectF target_;
    qreal height_ = 0;
    qreal from_ = 0;
    rt::SteadyTime start_{};
    bool moving_ = false;
};
