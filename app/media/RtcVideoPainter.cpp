#include "media/RtcVideoPainter.h"

#include <QPaintDevice>
#include <QPainter>

#include <cmath>

void RtcVideoPainter::paintAspectFit(QPainter& painter, const QRect& area, const QImage& image, int rotation)
{
    painter.fillRect(area, Qt::black);
    if (image.isNull() || area.isEmpty())
        return;
    rotation = ((rotation % 360) + 360) % 360;
    const bool sideways = rotation == 90 || rotation == 270;
    const QSizeF shown = sideways ? QSizeF(image.height(), image.width()) : QSizeF(image.size());
    const QRectF target = fittedRect(area, shown);
    if (rotation == 0 && paintUnscaled(painter, target, image))
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.translate(target.center());
    painter.rotate(rotation);
    const QSizeF drawn = sideways ? QSizeF(target.height(), target.width()) : target.size();
    painter.drawImage(QRectF(QPointF(-drawn.width() / 2, -drawn.height() / 2), drawn), image);
    painter.restore();
}

QRectF RtcVideoPainter::fittedRect(const QRect& area, QSizeF pictureSize)
{
    if (pictureSize.isEmpty() || area.isEmpty())
        return {};
    const QSizeF fitted = pictureSize.scaled(area.size(), Qt::KeepAspectRatio);
    return QRectF(area.x() + (area.width() - fitted.width()) / 2, area.y() + (area.height() - fitted.height()) / 2,
                  fitted.width(), fitted.height());
}

bool RtcVideoPainter::paintUnscaled(QPainter& painter, const QRectF& target, const QImage& image)
{
    // A picture already at the target's size (within rounding) is copied
    // pixel for pixel: no per-frame filtering.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSizeF device = target.size() * ratio;
    if (std::abs(device.width() - image.width()) > 2 || std::abs(device.height() - image.height()) > 2)
        return false;
    const QSizeF logical = QSizeF(image.size()) / ratio;
    const QPointF at(std::round(target.center().x() - logical.width() / 2),
                     std::round(target.center().y() - logical.height() / 2));
    if (ratio == 1.0) {
        painter.drawImage(at, image);
    } else {
        QImage shown = image;
        shown.setDevicePixelRatio(ratio);
        painter.drawImage(at, shown);
    }
    return true;
}
