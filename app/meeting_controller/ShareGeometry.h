#pragma once

// Geometry of a shared window against the screens (root coordinates), and
// the places of the windows the meeting page lays over a share.

#include "capture/WindowGeometry.h"

#include <QRect>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace ShareGeometry {

using Screens = WindowGeometry::Screens;

// Some screen's frame within 4 on the origin and 8 on the size.
bool isFullscreenLikeRect(const Screens& screens, const QRectF& r);
// At least 92 % of some screen each way, on each axis one edge within 24 of the screen's.
bool isNearlyFullscreenRect(const Screens& screens, const QRectF& r);
// Either of the two.
bool isFullscreenRect(const Screens& screens, const QRectF& r);
// A slide show's window on `screen`: (nearly) all of it, or a tall part at its side and bottom.
bool isPresentationLikeRect(const QRectF& r, const QRectF& screen);

// The border window around a shared rectangle: 3 each way.
QRectF borderFrame(const QRectF& shared);
// The inside of a border frame: 3 less each way.
QRectF insideBorder(const QRectF& border);
// The share control bar: centred on the first screen, its top 82 − height below the screen's top.
QPointF shareBarOrigin(const QRectF& firstScreen, double barWidth, double barHeight);
// A window's integral frame: the origin rounded down, the size rounded.
QRect windowRect(const QRectF& r);
// A window of `size` centred in `area`.
QRectF centredIn(const QRectF& area, const QSizeF& size);

} // namespace ShareGeometry
