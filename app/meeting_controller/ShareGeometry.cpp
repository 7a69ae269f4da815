/*
 * Gives the page one set of names for its geometry: the screen tests pass through to
 * WindowGeometry, the rest is plain arithmetic. borderFrame() and insideBorder() undo each other,
 * so their margins must change together.
 */
#include "meeting_controller/ShareGeometry.h"

#include <cmath>

namespace ShareGeometry {

bool isFullscreenLikeRect(const Screens& screens, const QRectF& r)
{
    return WindowGeometry::frameMatchesAnyScreen(screens, r);
}

bool isNearlyFullscreenRect(const Screens& screens, const QRectF& r)
{
    return WindowGeometry::frameNearlyFillsAnyScreen(screens, r);
}

bool isFullscreenRect(const Screens& screens, const QRectF& r)
{
    return isFullscreenLikeRect(screens, r) || isNearlyFullscreenRect(screens, r);
}

bool isPresentationLikeRect(const QRectF& r, const QRectF& s)
{
    return WindowGeometry::isPresentationLikeFrame(r, s);
}

QRectF borderFrame(const QRectF& shared)
{
    return shared.adjusted(-3, -3, 3, 3);
}

QRectF insideBorder(const QRectF& border)
{
    return border.adjusted(3, 3, -3, -3);
}

QPointF shareBarOrigin(const QRectF& firstScreen, double barWidth, double barHeight)
{
    // A 400 × 50 bar on a 1920-wide screen at the origin lands at (760, 32); its bottom edge stays
    // 82 below the screen's top for any height.
    return {firstScreen.x() + (firstScreen.width() - barWidth) / 2, firstScreen.y() + 82 - barHeight};
}

QRect windowRect(const QRectF& r)
{
    // floor() matters for negative origins: −0.5 becomes −1, where a plain cast would give 0.
    return {int(std::floor(r.x())), int(std::floor(r.y())), int(std::lround(r.width())), int(std::lround(r.height()))};
}

QRectF centredIn(const QRectF& area, const QSizeF& size)
{
    return {area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2,
            size.width(), size.height()};
}

} // namespace ShareGeometry
