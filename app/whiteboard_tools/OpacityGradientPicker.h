#pragma once

// The opacity slider: a ramp from black to the base colour; the marker's x
// as a fraction of the width is the opacity, clamped to 0…1.

#include <QColor>
#include <QWidget>

#include <functional>

class OpacityGradientPicker : public QWidget {
    Q_OBJECT
public:
    explicit OpacityGradientPicker(QWidget* parent = nullptr);

    qreal opacity = 1.0;
    QColor baseColor = Qt::red;
    // Every value the user sets.
    std::function<void(qreal)> opacityDidChange;

    void setOpacity(qreal x);
    // The marker's tip, in the parent's coordinates (it stands above the bar).
    QPointF markerTip() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool isTracking_ = false;
};
