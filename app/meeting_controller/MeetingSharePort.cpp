/*
 * Supplies the port's out-of-line destructor and its default screen lookups, which ask Qt for the
 * geometry on each call, so no frame is kept between calls.
 */
#include "meeting_controller/MeetingSharePort.h"

#include <QGuiApplication>
#include <QScreen>

MeetingSharePort::~MeetingSharePort() = default;

std::optional<QRect> MeetingSharePort::mainScreenFrame() const
{
    if (QScreen* screen = QGuiApplication::primaryScreen())
        return screen->geometry();
    return std::nullopt;
}

std::optional<QRect> MeetingSharePort::firstScreenFrame() const
{
    const auto screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return std::nullopt;
    return screens.first()->geometry();
}
