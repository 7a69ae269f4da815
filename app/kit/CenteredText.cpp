/*
 * Computes rectangles that centre painted text and a search icon vertically in their bounds.
 */
#include "kit/CenteredText.h"

#include <QFontMetricsF>

#include <cmath>

QRectF centeredRect(const QRectF& bounds, qreal ascent, qreal descent)
{
    const double t = bounds.height() * 0.5 - ascent - descent;
    // Narrowing to float drops a tiny rounding excess that ceil would raise to a whole pixel.
    // Height 30, ascent 12 and descent -3 give dy 6.
    const double dy = std::ceil(static_cast<float>(t));
    return bounds.adjusted(0, dy, 0, -dy);
}

QRectF centeredRect(const QRectF& bounds, const std::optional<QFont>& font)
{
    if (!font)
        return centeredRect(bounds, 0, 0);
    const QFontMetricsF metrics(*font);
    // QFontMetricsF reports the descent as a positive number, so the sign is turned.
    return centeredRect(bounds, metrics.ascent(), -metrics.descent());
}

QRectF verticallyCenteredRect(const QRectF& titleRect, qreal cellHeight)
{
    const qreal y = titleRect.y() + (titleRect.height() - cellHeight) * 0.5;
    return QRectF(titleRect.x(), y, titleRect.width(), cellHeight);
}

qreal searchMagnifierSide()
{
    return 14;
}

QRectF searchMagnifierRect(const QRectF& bounds)
{
    const qreal side = searchMagnifierSide();
    const qreal y = bounds.y() + (bounds.height() - side) * 0.5 - 1;
    return QRectF(bounds.x() + 6, y, side, side);
}
