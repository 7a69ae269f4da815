#pragma once

// The keyboard focus of the display.

#include <cstdint>

struct xcb_connection_t;

namespace x11 {

// The window that has the keyboard; 0 when none does (or the pointer's root).
std::uint32_t inputFocus(xcb_connection_t* connection);

// The keyboard to the pointer's root: a window manager then gives it to the
// window the user was in, and without one it follows the pointer (flushed).
void focusPointerRoot(xcb_connection_t* connection);

} // namespace x11
