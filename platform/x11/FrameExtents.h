#pragma once

// The decoration a window manager puts round a client window, as it names it
// now (_NET_FRAME_EXTENTS).

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <functional>
#include <optional>

struct xcb_connection_t;

namespace x11 {

struct FrameExtents {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
};

// Read from the server (one round trip); nullopt when the window is gone or
// has no such property (no window manager, or not managed yet).
std::optional<FrameExtents> frameExtents(xcb_connection_t* connection, std::uint32_t window);

// Tells, on the GUI thread, which of the application's windows the window
// manager gave another frame: a manager may name the borders it gives back
// on a restore after the window's last move, which then reports nothing.
// Watches while it lives; without an X display it tells nothing.
class FrameExtentsWatch final : public QAbstractNativeEventFilter {
public:
    explicit FrameExtentsWatch(std::function<void(std::uint32_t window)> changed);
    ~FrameExtentsWatch() override;
    FrameExtentsWatch(const FrameExtentsWatch&) = delete;
    FrameExtentsWatch& operator=(const FrameExtentsWatch&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    std::function<void(std::uint32_t)> changed_;
    std::uint32_t atom_ = 0;
};

} // namespace x11
