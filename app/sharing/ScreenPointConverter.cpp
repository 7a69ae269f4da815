/*
 * Turns a touch into a fraction of the sender's size and lays that fraction over the target
 * rectangle. The input is logged before it is checked, so a dropped touch still shows its numbers,
 * and clamping comes last.
 */
#include "sharing/ScreenPointConverter.h"

#include "core/Log.h"

#include <algorithm>
#include <cmath>

namespace {

// Plain decimal form, no exponent: 960, 12.5.
QString plainNumber(double v)
{
    if (!std::isfinite(v))
        return QString::number(v);
    QString text = QString::number(v, 'f', 6);
    // Trimming stops at the decimal point, so "960.000000" becomes "960." and then "960", keeping
    // its own zero. A tiny negative value ends as "-0", which is turned into "0".
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

QString pointLine(const char* label, double x, double y, double w, double h)
{
    return QStringLiteral("===== %1: x: %2 y:%3 width: %4 height: %5")
        .arg(QLatin1String(label), plainNumber(x), plainNumber(y), plainNumber(w), plainNumber(h));
}

bool usableSize(double v) { return std::isfinite(v) && v > 0; }

} // namespace

std::optional<QPointF> ScreenPointConverter::convert(double x, double y, double remoteWidth, double remoteHeight,
                                                     const QRectF& targetRect)
{
    logInfo(pointLine("remote", x, y, remoteWidth, remoteHeight));
    logInfo(pointLine("local", targetRect.x(), targetRect.y(), targetRect.width(), targetRect.height()));
    const double w = remoteWidth <= 1 ? 1 : remoteWidth;
    const double h = remoteHeight <= 1 ? 1 : remoteHeight;
    // The sizes are tested as received, because w and h have already turned a 0 or a negative size
    // into 1.
    if (!usableSize(remoteWidth) || !usableSize(remoteHeight) || !std::isfinite(x) || !std::isfinite(y) || x < 0 ||
        y < 0 || x > w || y > h || !targetRect.isValid()) {
        logInfo(QStringLiteral("===== remote touch outside the sender's space or no target: dropped"));
        return std::nullopt;
    }
    // With a target at x 100 and 800 wide, 480 of 960 gives 100 + 0.5 * 800 = 500.
    const double mappedX = targetRect.x() + (x / w) * targetRect.width();
    const double mappedY = targetRect.y() + (y / h) * targetRect.height();
    logInfo(QStringLiteral("===== transform: x: %1 y: %2").arg(plainNumber(mappedX), plainNumber(mappedY)));
    // The right and bottom edges belong to the neighbours: stay a pixel inside.
    const double right = std::max(targetRect.left(), targetRect.right() - 1);
    // For a target under one pixel high, bottom() - 1 lies above top(); the max keeps the bounds
    // in the order std::clamp requires.
    const double bottom = std::max(targetRect.top(), targetRect.bottom() - 1);
    return QPointF(std::clamp(mappedX, targetRect.left(), right), std::clamp(mappedY, targetRect.top(), bottom));
}
