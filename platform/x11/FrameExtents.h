#pragma once

// The decoration a window manager puts round a client window, as it names it
// now (_NET_FRAME_EXTENTS).

#include <cstdint>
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

} // namespace x11
