#pragma once

// Where custom-painted single-line text goes so that it sits in the vertical
// middle of a taller field, and where a search field's magnifier goes.
// Qt's own inputs centre their text already (Qt::AlignVCenter); these rules
// serve the widgets that paint text themselves.

#include <QFont>
#include <QRectF>

#include <optional>

// The bounds inset vertically by dy = ceil(float(height / 2 - ascent - descent)),
// with `descent` negative (below the baseline) as font tables give it. A
// negative dy grows the rectangle.
QRectF centeredRect(const QRectF& bounds, qreal ascent, qreal descent);
// The same with the font's ascent and descent; without a font both are 0.
QRectF centeredRect(const QRectF& bounds, const std::optional<QFont>& font);

// A label line of `cellHeight` centred inside `titleRect` (fraction kept).
QRectF verticallyCenteredRect(const QRectF& titleRect, qreal cellHeight);

// The magnifier of a search field: a square at the left, vertically centred,
// then 1 pixel higher.
qreal searchMagnifierSide();
QRectF searchMagnifierRect(const QRectF& bounds);
