#include "meeting_window/ScreenInfo.h"

#include <QGuiApplication>
#include <QScreen>

ScreenInfo::~ScreenInfo() = default;

std::optional<QRect> QtScreenInfo::firstScreenAvailableGeometry() const
{
    const auto screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return std::nullopt;
    return screens.first()->availableGeometry();
}
