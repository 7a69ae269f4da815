#pragma once

// Pure geometry over frames and a screen list, all in root coordinates
// (windows and screens share one top-left system).

#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace WindowGeometry {

using Screens = std::vector<QRectF>;

// "{{x, y}, {w, h}}".
QString rectString(const QRectF& rect);
// The rectangle of a "{{x, y}, {w, h}}" text; none for any other text.
std::optional<QRectF> rectFromString(const QString& text);
// The smallest rectangle of whole numbers that holds the rectangle.
QRectF integral(const QRectF& rect);
bool isZero(const QRectF& rect);

// Length of the overlap along x, never negative.
double horizontalOverlap(const QRectF& a, const QRectF& b);
// The screen overlapping r the most along x; ties and no overlap go to the
// earlier screen; none without screens.
std::optional<QRectF> bestScreenFrame(const Screens& screens, const QRectF& r);
// Within 4 on the origin and 8 on the size (strictly) of some screen.
bool frameMatchesAnyScreen(const Screens& screens, const QRectF& r);
// At least 92 % of some screen each way, on each axis one edge within 24 of
// that screen's.
bool frameNearlyFillsAnyScreen(const Screens& screens, const QRectF& r);
// Within 2 of its best screen on every side.
bool frameFillsBestScreen(const Screens& screens, const QRectF& r);
// A slide show's window on `screen`: (nearly) all of it, or a tall part at
// its side reaching its bottom.
bool isPresentationLikeFrame(const QRectF& r, const QRectF& screen);
// A wide, low strip near the top of some screen.
bool isTopStripFrame(const Screens& screens, const QRectF& r);
// A toolbar, a panel, or a window much smaller than `reference` (zero: none).
bool isAuxiliaryWindowFrame(const Screens& screens, const QRectF& r, const QRectF& reference);
// A small pop-up beside `reference`; never for names containing "chrome"
// (case-sensitive) or presentation applications.
bool isSmallPopupFrame(const QString& ownerName, bool isPresentationApp, const QRectF& r, const QRectF& reference);

} // namespace WindowGeometry
