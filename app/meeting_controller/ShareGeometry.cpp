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
    if (r.width() >= 0.96 * s.width() && r.height() >= 0.96 * s.height() && std::abs(r.x() - s.x()) < 8
        && std::abs(r.y() - s.y()) < 8)
        return true;
    return r.width() >= 0.45 * s.width() && r.height() >= 0.82 * s.height()
        && (std::abs(r.left() - s.left()) < 24 || std::abs(r.right() - s.right()) < 24)
        && std::abs(r.bottom() - s.bottom()) < 24;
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
    return {firstScreen.x() + (firstScreen.width() - barWidth) / 2, firstScreen.y() + 82 - barHeight};
}

QRect windowRect(const QRectF& r)
{
    return {int(std::floor(r.x())), int(std::floor(r.y())), int(std::lround(r.width())), int(std::lround(r.height()))};
}

QRectF centredIn(const QRectF& area, const QSizeF& size)
{
    return {area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2,
            size.width(), size.height()};
}

} // namespace ShareGeometry
