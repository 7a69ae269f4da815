/*
 * Asks QGuiApplication for the screen list on each call and caches nothing, so a monitor that is
 * added or removed counts from the next call on.
 */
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

QList<QSize> QtScreenInfo::screenSizes() const
{
    QList<QSize> out;
    for (const QScreen* screen : QGuiApplication::screens())
        out << screen->geometry().size();
    return out;
}
