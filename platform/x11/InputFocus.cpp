#include "x11/InputFocus.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace x11 {

std::uint32_t inputFocus(xcb_connection_t* connection)
{
    auto* reply = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    const std::uint32_t focus = reply ? reply->focus : 0;
    std::free(reply);
    return focus == XCB_INPUT_FOCUS_POINTER_ROOT ? 0 : focus;
}

void focusPointerRoot(xcb_connection_t* connection)
{
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_CURRENT_TIME);
    xcb_flush(connection);
}

} // namespace x11
