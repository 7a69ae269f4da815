/*
 * Finds the top window of a process on an X11 display and asks the window manager to activate it.
 * Both public calls refuse a pid of zero or less, open a connection of their own and search
 * through topClientOf(), so no X state is kept between calls.
 */
#include "meeting_controller/AppActivator.h"

#include "capture/XcbSupport.h"

#include <xcb/xcb.h>

AppActivator::~AppActivator() = default;

AppActivator& AppActivator::shared()
{
    static X11AppActivator activator;
    return activator;
}

namespace {

std::optional<std::uint32_t> topClientOf(xcbsupport::Connection& x, std::int32_t pid)
{
    const auto clients = x.clientsStacking();
    // The stacking list runs from bottom to top, so it is searched from its end.
    for (auto it = clients.rbegin(); it != clients.rend(); ++it)
        if (x.processOf(*it) == pid)
            return *it;
    return std::nullopt;
}

} // namespace

std::optional<std::uint32_t> X11AppActivator::topWindowOf(std::int32_t pid) const
{
    if (pid <= 0)
        return std::nullopt;
    xcbsupport::Connection x(display_);
    if (!x.isOpen())
        return std::nullopt;
    return topClientOf(x, pid);
}

bool X11AppActivator::activate(std::int32_t pid)
{
    if (pid <= 0)
        return false;
    xcbsupport::Connection x(display_);
    if (!x.isOpen())
        return false;
    const auto window = topClientOf(x, pid);
    if (!window)
        return false;
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = *window;
    ev.type = x.atom("_NET_ACTIVE_WINDOW");
    ev.data.data32[0] = 2; // a pager: the request comes from the user
    ev.data.data32[1] = XCB_CURRENT_TIME;
    ev.data.data32[2] = 0;
    // The event goes to the root window with the substructure masks, which is where the window
    // manager listens; the target is named in `ev.window`.
    xcb_send_event(x.get(), 0, x.root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    // A request still queued when a short connection closes may be dropped.
    x.sync();
    // True means the request was sent, not that the window manager granted it.
    return true;
}
