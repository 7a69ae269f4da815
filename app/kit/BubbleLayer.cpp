/*
 * Computes the outline of a speech bubble. points() places the arrow and the body corners in y-up
 * coordinates, inside a size that includes the arrow, and flips them to y-down; path() then walks
 * the points and has appendArcFromPoint round each one. That helper takes its incoming line from
 * the path's current position, so the calls must follow the order of the points.
 */
#include "kit/BubbleLayer.h"

#include <algorithm>
#include <cmath>

std::optional<ArrowDirection> arrowDirectionFromRaw(int raw)
{
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return ArrowDirection(raw);
}

std::array<QPointF, 7> BubbleLayer::points() const
{
    // Computed with y up from the lower-left corner, then flipped.
    const qreal w = size.width();
    const qreal h = size.height();
    const qreal r = cornerRadius;
    const qreal aw = arrowWidth;
    const qreal ah = arrowHeight;
    const qreal p = arrowPosition - 0.5;
    // The arrow's base slides only between the rounded corners: with w 200, r 8 and aw 30 the
    // travel is 154, so position 0 gives cx 23 and a base from 8 to 38.
    const qreal cx = w / 2 + (w - 2 * r - aw) * p;
    const qreal cy = h / 2 + (h - 2 * r - aw) * p;

    std::array<QPointF, 3> arrow;
    qreal x0 = 0;
    qreal y0 = 0;
    qreal bw = w;
    qreal bh = h;
    switch (arrowDirection) {
    case ArrowDirection::right:
        arrow = {QPointF(w - ah, cy - aw / 2), QPointF(w, cy), QPointF(w - ah, cy + aw / 2)};
        bw = w - ah;
        break;
    case ArrowDirection::bottom:
        arrow = {QPointF(cx + aw / 2, h - ah), QPointF(cx, h), QPointF(cx - aw / 2, h - ah)};
        bh = h - ah;
        break;
    case ArrowDirection::left:
        arrow = {QPointF(ah, cy + aw / 2), QPointF(0, cy), QPointF(ah, cy - aw / 2)};
        x0 = ah;
        bw = w - ah;
        break;
    case ArrowDirection::top:
        arrow = {QPointF(cx - aw / 2, ah), QPointF(cx, 0), QPointF(cx + aw / 2, ah)};
        y0 = ah;
        bh = h - ah;
        break;
    }
    const std::array<QPointF, 4> corners = {QPointF(x0 + bw, y0 + bh), QPointF(x0, y0 + bh), QPointF(x0, y0),
                                            QPointF(x0 + bw, y0)};
    // The enum value is also the index of the corner that follows the arrow: before the flip,
    // right (0) continues at the upper right and top (3) at the lower right. Renumbering the enum
    // would make the outline cross itself.
    const int d = int(arrowDirection);
    std::array<QPointF, 7> out = {arrow[0], arrow[1], arrow[2], corners[d % 4], corners[(d + 1) % 4],
                                  corners[(d + 2) % 4], corners[(d + 3) % 4]};
    for (QPointF& point : out)
        point.setY(h - point.y());
    return out;
}

QPainterPath BubbleLayer::path() const
{
    const std::array<QPointF, 7> p = points();
    QPainterPath outline;
    outline.moveTo(p[6]);
    appendArcFromPoint(outline, p[0], p[1], arrowRadius);
    appendArcFromPoint(outline, p[1], p[2], arrowRadius);
    appendArcFromPoint(outline, p[2], p[3], arrowRadius);
    appendArcFromPoint(outline, p[3], p[4], cornerRadius);
    appendArcFromPoint(outline, p[4], p[5], cornerRadius);
    appendArcFromPoint(outline, p[5], p[6], cornerRadius);
    appendArcFromPoint(outline, p[6], p[0], cornerRadius);
    outline.closeSubpath();
    return outline;
}

void appendArcFromPoint(QPainterPath& path, const QPointF& corner, const QPointF& towards, qreal radius)
{
    const QPointF from = path.currentPosition();
    const QPointF u = from - corner;
    const QPointF v = towards - corner;
    const qreal lu = std::hypot(u.x(), u.y());
    const qreal lv = std::hypot(v.x(), v.y());
    if (radius <= 0 || lu <= 0 || lv <= 0) {
        path.lineTo(corner);
        return;
    }
    const QPointF un = u / lu;
    const QPointF vn = v / lv;
    const qreal cosTheta = std::clamp(un.x() * vn.x() + un.y() * vn.y(), qreal(-1), qreal(1));
    const qreal theta = std::acos(cosTheta); // angle between the two lines at the corner
    // At 0 or 180 degrees there is no corner to round, and near 0 the division below would send d
    // towards infinity.
    if (theta < 1e-9 || M_PI - theta < 1e-9) {
        path.lineTo(corner);
        return;
    }
    // Tangent points lie `d` from the corner; the arc turns by phi.
    const qreal d = radius / std::tan(theta / 2);
    const qreal phi = M_PI - theta;
    const QPointF t1 = corner + un * d;
    const QPointF t2 = corner + vn * d;
    // Control-point distance of the usual cubic approximation of a circular arc; a right angle
    // with radius 8 gives about 4.42.
    const qreal handle = 4.0 / 3.0 * std::tan(phi / 4) * radius;
    path.lineTo(t1);
    path.cubicTo(t1 - un * handle, t2 - vn * handle, t2);
}
