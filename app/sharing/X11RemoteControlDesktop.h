#pragma once

// RemoteControlDesktop on an X display: the primary RandR output, the window
// stack under a point and _NET_ACTIVE_WINDOW, each window's process from
// X-Resource. Its own connection.

#include "sharing/RemoteControlDesktop.h"

#include <QString>

#include <memory>

namespace xcbsupport {
class Connection;
}

class X11RemoteControlDesktop final : public RemoteControlDesktop {
public:
    // `display` empty: $DISPLAY. `ownPid`: the process whose windows are ours.
    X11RemoteControlDesktop(const QString& display, std::int32_t ownPid);
    ~X11RemoteControlDesktop() override;

    std::optional<MainDisplay> mainDisplay() override;
    bool isOwnWindowAt(QPointF rootPoint) override;
    ActiveWindow activeWindow() override;

private:
    bool isOurs(std::uint32_t window);

    std::unique_ptr<xcbsupport::Connection> connection_;
    const std::int32_t ownPid_;
};
