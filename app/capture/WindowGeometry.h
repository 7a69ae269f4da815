#pragma once

// Pure geometry over frames and a screen list, all in root coordinates
// (windows and screens share one top-left system).

#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace WindowGeometry {

// "{{x, y}, {w, h}}".
QString rectString(const QRectF& rect);
// The smallest rectangle of whole numbers that holds the rectangle.
QRectF integral(const QRectF& rect);
bool isZero(const QRectF& rect);

} // namespace WindowGeometry
