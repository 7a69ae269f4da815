#include "x11/WindowGroup.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace x11 {

bool setTransientForGroup(xcb_connection_t* connection, std::uint32_t window)
{
    if (!connection || !window)
        return false;
    auto* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
    if (!tree)
        return false;
    const xcb_window_t root = tree->root;
    std::free(tree);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32,
                        1, &root);
    xcb_flush(connection);
    return true;
}

} // namespace x11
