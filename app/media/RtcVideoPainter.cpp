#include "media/RtcVideoPainter.h"

#include "media/RtcVideoSink.h"

#include <QPaintDevice>
#include <QPainter>
#include <QWidget>

#include <cmath>

QRect RtcVideoPainter::paintAspectFit(QPainter& painter, const QRect& area, const QImage& image, int rotation)
{
    if (image.isNull() || area.isEmpty()) {
        painter.fillRect(area, Qt::black);
        return {};
    }
    rotation = ((rotation % 360) + 360) % 360;
    const bool sideways = rotation == 90 || rotation == 270;
    const QSizeF shown = sideways ? QSizeF(image.height(), image.width()) : QSizeF(image.size());
    const QRectF target = fittedRect(area, shown);
    if (rotation == 0) {
        const QRect placed = paintUnscaled(painter, area, target, image);
        if (!placed.isEmpty())
            return placed;
    }
    painter.fillRect(area, Qt::black);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.translate(target.center());
    painter.rotate(rotation);
    const QSizeF drawn = sideways ? QSizeF(target.height(), target.width()) : target.size();
    painter.drawImage(QRectF(QPointF(-drawn.width() / 2, -drawn.height() / 2), drawn), image);
    painter.restore();
    return target.toAlignedRect();
}

QRect RtcVideoPainter::paintAspectFit(QPainter& painter, const QRect& area, const QImage& image, int rotation,
                                      const QRegion& exposed)
{
    if (exposed.rectCount() <= 1)
        return paintAspectFit(painter, area, image, rotation);
    QRect placed;
    for (const QRect& part : exposed) {
        painter.setClipRect(part);
        placed = paintAspectFit(painter, area, image, rotation);
    }
    painter.setClipping(false);
    return placed;
}

QRectF RtcVideoPainter::fittedRect(const QRect& area, QSizeF pictureSize)
{
    if (pictureSize.isEmpty() || area.isEmpty())
        return {};
    const QSizeF fitted = pictureSize.scaled(area.size(), Qt::KeepAspectRatio);
    return QRectF(area.x() + (area.width() - fitted.width()) / 2, area.y() + (area.height() - fitted.height()) / 2,
                  fitted.width(), fitted.height());
}

QRect RtcVideoPainter::paintUnscaled(QPainter& painter, const QRect& area, const QRectF& target, const QImage& image)
{
    // A picture already at the target's size (within rounding) is copied
    // pixel for pixel: no per-frame filtering.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSizeF device = target.size() * ratio;
    if (std::abs(device.width() - image.width()) > 2 || std::abs(device.height() - image.height()) > 2)
        return {};
    const QSizeF logical = QSizeF(image.size()) / ratio;
    const QPointF at(std::round(target.center().x() - logical.width() / 2),
                     std::round(target.center().y() - logical.height() / 2));
    // Black only where the picture leaves the area bare: filling the whole
    // tile first would write every pixel twice (and hand large fills to
    // Qt's painting threads) on each frame. The bars reach under the
    // picture's partly covered edge pixels, which it then paints over.
    const QRectF placed(at, logical);
    const QRect inside(QPoint(int(std::ceil(placed.left())), int(std::ceil(placed.top()))),
                       QPoint(int(std::floor(placed.right())) - 1, int(std::floor(placed.bottom())) - 1));
    for (const QRect& bar : QRegion(area).subtracted(QRegion(inside)))
        painter.fillRect(bar, Qt::black);
    if (ratio == 1.0) {
        painter.drawImage(at, image);
    } else {
        QImage scaled = image;
        scaled.setDevicePixelRatio(ratio);
        painter.drawImage(at, scaled);
    }
    return placed.toAlignedRect();
}

void RtcShownFrame::frameArrived(QWidget& widget, RtcVideoSink& sink)
{
    const std::optional<QSize> size = sink.takeFrameEvent(shown_);
    if (!size || !widget.isVisible())
        return; // painted already, or painted whole when shown
    // A picture of the painted one's size lands where it did.
    if (!placed_.isEmpty() && *size == size_)
        widget.update(placed_);
    else
        widget.update();
    asked_ = true;
}

QImage RtcShownFrame::paint(QPainter& painter, const QWidget& widget, RtcVideoSink& sink, int rotation,
                            const QRegion& exposed, bool* fresh)
{
    std::uint64_t number = 0;
    QImage image = sink.nextImage(shown_, &number);
    placed_ = RtcVideoPainter::paintAspectFit(painter, widget.rect(), image, rotation, exposed);
    size_ = image.size();
    // A paint of only part of the picture (something moved over it) does
    // not count as showing the frame: its event then repaints it whole.
    const bool whole = asked_ || QRegion(placed_).subtracted(exposed).isEmpty();
    asked_ = false;
    const bool isNew = whole && number != shown_;
    if (whole)
        shown_ = number;
    if (isNew && !image.isNull())
        ++painted_;
    if (fresh)
        *fresh = isNew && !image.isNull();
    return image;
}
