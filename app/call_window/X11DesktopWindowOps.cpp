/*
 * Asks the window manager to raise or pin windows by sending client messages to the root window,
 * so the change itself is the window manager's to make. Each public call opens its own short-lived
 * connection for lookups and atoms, while the message goes out on the application's connection
 * when there is one.
 */
#include "call_window/X11DesktopWindowOps.h"

#include "capture/XcbSupport.h"
#include "core/Log.h"
#include "x11/XcbDisplay.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// A client message to the root window, as pagers send them.
void sendRootMessage(xcbsupport::Connection& c, xcbsupport::Window window, std::uint32_t type,
                     std::initializer_list<std::uint32_t> data)
{
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    // The event has room for five 32-bit values, so a longer list would write past its end.
    std::copy(data.begin(), data.end(), event.data.data32);
    xcb_connection_t* own = x11::applicationConnection();
    xcb_connection_t* via = own ? own : c.get();
    xcb_send_event(via, 0, c.root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    // Either way the buffered event is pushed out before returning; this matters most for c, which
    // lives only until the caller returns.
    if (via == c.get())
        c.sync();
    else
        xcb_flush(via);
}

} // namespace

X11DesktopWindowOps::X11DesktopWindowOps(QString display) : display_(std::move(display)) {}

bool X11DesktopWindowOps::activateApplication(std::int32_t pid, std::int64_t frontWindow)
{
    if (pid < 1)
        return false;
    xcbsupport::Connection c(display_);
    if (!c.isOpen())
        return false;
    std::vector<xcbsupport::Window> clients = c.clientsStacking();
    std::reverse(clients.begin(), clients.end());
    std::optional<xcbsupport::Window> target;
    for (xcbsupport::Window w : clients) {
        if (c.processOf(w) != pid)
            continue;
        // The first window of the process is a fallback that frontWindow may replace. With windows
        // 30, 20, 10 in this order and frontWindow 20, 30 is taken first, then 20 replaces it and
        // the loop ends; with frontWindow 99, 30 stays.
        if (!target || std::int64_t(w) == frontWindow)
            target = w;
        if (std::int64_t(w) == frontWindow)
            break;
    }
    if (target) {
        // Source 2: a pager's request, which window managers honour.
        sendRootMessage(c, *target, c.atom("_NET_ACTIVE_WINDOW"), {2, XCB_CURRENT_TIME, 0, 0, 0});
        // True means that the request was sent, not that the window came forward.
        return true;
    }
    logInfo(QStringLiteral("没有找到共享应用的窗口 pid=") + QString::number(pid));
    return false;
}

void X11DesktopWindowOps::setSticky(QWidget* window)
{
    // On other Qt platforms winId() is not an X11 window id.
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    xcbsupport::Connection c(display_);
    if (!c.isOpen())
        return;
    const auto id = xcbsupport::Window(window->winId());
    // Add _NET_WM_STATE_STICKY; every desktop.
    sendRootMessage(c, id, c.atom("_NET_WM_STATE"), {1, c.atom("_NET_WM_STATE_STICKY"), 0, 1, 0});
    sendRootMessage(c, id, c.atom("_NET_WM_DESKTOP"), {0xFFFFFFFFu, 1, 0, 0, 0});
}
