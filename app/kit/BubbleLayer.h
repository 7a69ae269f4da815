#pragma once

// The outline of a speech bubble: a rounded body with a small arrow on one
// side. Points are in the bubble's own y-down coordinates; `top` and `bottom`
// name the arrow's side as seen with y growing downward in the layer the
// outline was first drawn in, so `top` puts the arrow on the lower edge.

#include <QPainterPath>
#include <QPointF>
#include <QSizeF>

#include <array>
#include <optional>

enum class ArrowDirection { right = 0, bottom = 1, left = 2, top = 3 };

// 0 to 3; anything else gives nothing.
std::optional<ArrowDirection> arrowDirectionFromRaw(int raw);

struct BubbleLayer {
    qreal cornerRadius = 8;
    qreal arrowRadius = 3;
    qreal arrowHeight = 12;
    qreal arrowWidth = 30;
    qreal arrowPosition = 0.5; // 0 to 1 along the arrow's side
    ArrowDirection arrowDirection = ArrowDirection::top;
    QSizeF size;

    // The three arrow points (base, tip, base), then the four body corners
    // running once around the outline.
    std::array<QPointF, 7> points() const;
    // The closed outline, arrow corners rounded by arrowRadius and body
    // corners by cornerRadius.
    QPainterPath path() const;
};

// Appends to `path` a line from its current point towards `corner`, then the
// arc of `radius` that rounds the corner between the lines (current point →
// corner) and (corner → `towards`), ending on the second line.
void appendArcFromPoint(QPainterPath& path, const QPointF& corner, const QPointF& towards, qreal radius);
