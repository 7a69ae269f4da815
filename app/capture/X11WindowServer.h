#pragma once

#include "capture/WindowServer.h"

#include <QRect>
#include <QString>

#include <chrono>
#include <utility>
#include <vector>

#include <memory>
#include <mutex>

namespace xcbsupport {
class Connection;
}

// The window server of an X display with an EWMH window manager, on a
// connection of its own. A window is a managed client (its XID); its frame
// is the outer rectangle with the decoration; its process comes from
// X-Resource (the window's own _NET_WM_PID only when the server names none);
// its layer from the EWMH type and state. Screens are RandR monitors in
// root coordinates.
class X11WindowServer final : public WindowServer {
public:
    // `display` empty: $DISPLAY.
    explicit X11WindowServer(QString display = {});
    ~X11WindowServer() override;

    std::optional<std::vector<WindowServerWindow>> windowList() override;
    std::vector<QRectF> screens() override;
    std::optional<ShareableContent> shareableContent(QString* error) override;
    QImage windowImage(std::uint32_t windowID) override;
    QImage displayImage(const ShareableDisplay& display) override;
    // Viewable, or an icon stands for it; reads no picture.
    bool hasThumbnail(std::uint32_t windowID) override;

    // The command name of a process (/proc/<pid>/comm); empty when unknown.
    static QString processCommandName(std::int32_t pid);

private:
    // A working connection of the slot, reconnecting after a loss; under
    // the slot's mutex.
    struct Slot {
        std::mutex mutex;
        std::unique_ptr<xcbsupport::Connection> connection;
    };
    xcbsupport::Connection* connectionLocked(Slot& slot);
    std::optional<std::vector<WindowServerWindow>> windowListLocked();
    std::vector<ShareableDisplay> displaysLocked();

    const QString display_;
    // Lists and lookups never wait behind a picture read: each has its own
    // connection and lock.
    Slot list_;
    Slot images_;
    // Monitors as last read, under list_'s mutex.
    static constexpr std::chrono::milliseconds kMonitorsFresh{100};
    std::vector<std::pair<std::uint32_t, QRect>> monitors_;
    std::chrono::steady_clock::time_point monitorsRead_;
};
