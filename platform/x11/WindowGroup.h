#pragma once

// A window transient for its whole group (ICCCM's WM_TRANSIENT_FOR naming the
// root window): the window manager keeps it above the group's ordinary
// windows, but minimises it on its own and never minimises them with it.

#include <cstdint>

struct xcb_connection_t;

namespace x11 {

// Sets WM_TRANSIENT_FOR of `window` to its root window (flushed); false when
// the window is gone.
bool setTransientForGroup(xcb_connection_t* connection, std::uint32_t window);

} // namespace x11
