#include "capture/WindowGeometry.h"

#include <cmath>

namespace WindowGeometry {

namespace {

QString geometryNumber(double v)
{
    if (v == 0)
        return QStringLiteral("0"); // no "-0"
    return QString::number(v, 'g', 15);
}

} // namespace

QString rectString(const QRectF& r)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(geometryNumber(r.x()), geometryNumber(r.y()), geometryNumber(r.width()), geometryNumber(r.height()));
}

QRectF integral(const QRectF& r)
{
    if (r.width() <= 0 || r.height() <= 0)
        return QRectF();
    const double left = std::floor(r.left());
    const double top = std::floor(r.top());
    return QRectF(left, top, std::ceil(r.right()) - left, std::ceil(r.bottom()) - top);
}

bool isZero(const QRectF& r) { return r.x() == 0 && r.y() == 0 && r.width() == 0 && r.height() == 0; }

} // namespace WindowGeometry
