#pragma once

// The colour wheel: hue by angle (0 on the right, growing counter-clockwise)
// and saturation by distance from the centre. Brightness comes only from
// setColor. The wheel image is rendered once per size at the device pixel
// ratio and kept.

#include <QColor>
#include <QImage>
#include <QWidget>

#include <functional>

class CircularColorPicker : public QWidget {
    Q_OBJECT
public:
    explicit CircularColorPicker(QWidget* parent = nullptr);

    qreal currentHue = 0;
    qreal currentSaturation = 1;
    qreal currentBrightness = 1;
    // Every colour the user picks (alpha 1).
    std::function<void(const QColor&)> colorDidChange;

    // Takes hue, saturation and brightness of `color` without reporting.
    void setColor(const QColor& color);
    // Picks the colour under `point` (view coordinates); points outside the
    // circle change nothing.
    void updateColor(const QPointF& point);
    QColor currentColor() const;

    int renderCount() const { return renderCount_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void renderWheelImage();

    bool isTracking_ = false;
    QImage cachedImage_;
    QSize lastSize_;
    int renderCount_ = 0;
};
