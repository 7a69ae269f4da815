#pragma once

// A connection of one's own to the display in $DISPLAY and its default
// screen's root window.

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

} // namespace x11
