#pragma once

// The live level over a microphone icon: one rounded green bar that rises
// from a base line, its height animated over 200 ms.

#include <QRectF>
#include <QWidget>

#include <optional>

class QVariantAnimation;

class VoiceView : public QWidget {
    Q_OBJECT
public:
    explicit VoiceView(QWidget* parent = nullptr);

    // The bounds at the last paint; absent until the first one.
    std::optional<QRectF> rect;
    // The larger geometry of the tool-bar microphones.
    bool isBottomIcon = false;

    // Moves the bar to `level` (clamped to 0..100) inside `inRect` over 200 ms.
    void levelPath(int level, const QRectF& inRect);

    // The bar the last level asks for, in y-down view coordinates.
    QRectF targetBar() const { return target_; }
    // The bar as drawn now (mid-animation included).
    QRectF currentBar() const;
    qreal cornerRadius() const { return isBottomIcon ? 3.0 : 2.0; }

    // Bar geometry for `level` in a `size` view.
    static QRectF barRect(const QSizeF& size, int level, bool bottomIcon);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QVariantAnimation* animation_;
    QRectF target_;
    qreal height_ = 0;
};
