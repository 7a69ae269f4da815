/*
 * Draws a horizontal colour ramp and turns the pointer's x on it into an opacity. Press and drag
 * both go through setOpacity, which stores the fraction, repaints and calls opacityDidChange;
 * release only ends the drag. The bar itself paints no marker: markerTip gives the parent the
 * point to draw it at.
 */
#include "whiteboard_tools/OpacityGradientPicker.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

OpacityGradientPicker::OpacityGradientPicker(QWidget* parent) : QWidget(parent) {}

void OpacityGradientPicker::setOpacity(qreal x)
{
    // x is in widget pixels, not a fraction: at width 200, x 50 gives 0.25 and x -10 gives 0. A
    // widget without width yields 1.0 instead of dividing by zero.
    const qreal w = width();
    opacity = w > 0 ? std::clamp(x, 0.0, w) / w : 1.0;
    update();
    // The marker's tip lies above this widget's own area, so the parent has to repaint as well.
    if (parentWidget())
        parentWidget()->update();
    if (opacityDidChange)
        opacityDidChange(opacity);
}

QPointF OpacityGradientPicker::markerTip() const
{
    return QPointF(x() + opacity * width(), y() - 1);
}

void OpacityGradientPicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath bar;
    bar.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 4, 4);
    // The checkerboard under the ramp shows only where the ramp is not opaque.
    QImage checker(16, 16, QImage::Format_RGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            checker.setPixelColor(x, y, ((x < 8) == (y < 8)) ? QColor::fromRgbF(0.9f, 0.9f, 0.9f)
                                                             : QColor::fromRgbF(0.7f, 0.7f, 0.7f));
    painter.fillPath(bar, QBrush(checker));
    QLinearGradient ramp(0, 0, width(), 0);
    ramp.setColorAt(0, Qt::black);
    // Any alpha in baseColor is dropped, so the ramp ends in the solid colour.
    QColor end = baseColor;
    end.setAlphaF(1.0f);
    ramp.setColorAt(1, end);
    painter.fillPath(bar, ramp);
    painter.setPen(QPen(Qt::lightGray, 0.5));
    painter.drawPath(bar);
}

void OpacityGradientPicker::mousePressEvent(QMouseEvent* event)
{
    isTracking_ = true;
    setOpacity(event->position().x());
}

void OpacityGradientPicker::mouseMoveEvent(QMouseEvent* event)
{
    if (isTracking_)
        setOpacity(event->position().x());
}

void OpacityGradientPicker::mouseReleaseEvent(QMouseEvent*)
{
    isTracking_ = false;
}
