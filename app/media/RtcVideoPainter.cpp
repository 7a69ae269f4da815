#include "media/RtcVideoPainter.h"

#include <QPainter>

void RtcVideoPainter::paintAspectFit(QPainter& painter, const QRect& area, const QImage& image, int rotation)
{
    painter.fillRect(area, Qt::black);
    if (image.isNull() || area.isEmpty())
        return;
    rotation = ((rotation % 360) + 360) % 360;
    const bool sideways = rotation == 90 || rotation == 270;
    const QSizeF shown = sideways ? QSizeF(image.height(), image.width()) : QSizeF(image.size());
    const QRectF target = fittedRect(area, shown);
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
