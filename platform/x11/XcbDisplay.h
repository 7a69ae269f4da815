#pragma once

// A connection of one's own to the display in $DISPLAY and its default
// screen's root window; the application's own connection.

#include <cstdint>

struct xcb_connection_t;

namespace x11 {

struct XcbDisplay {
    xcb_connection_t* connection = nullptr;
    std::uint32_t root = 0;
    int screen = 0;
};

// Null connection when there is no display (nothing to disconnect then).
XcbDisplay connectXcbDisplay();

// The application's own connection when it runs on X11 (null otherwise):
// requests sent there follow its pending ones (a window just hidden) in
// order.
xcb_connection_t* applicationConnection();

} // namespace x11
