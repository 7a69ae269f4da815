#include "x11/FrameExtents.h"

#include "x11/XcbDisplay.h"

#include <QCoreApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace x11 {

namespace {

// The property's atom; with `create` false, none when no client named it yet.
xcb_atom_t extentsAtom(xcb_connection_t* connection, bool create)
{
    static constexpr char name[] = "_NET_FRAME_EXTENTS";
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> interned(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, create ? 0 : 1, sizeof(name) - 1, name),
                              nullptr),
        &std::free);
    return interned ? interned->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace

std::optional<FrameExtents> frameExtents(xcb_connection_t* connection, std::uint32_t window)
{
    if (!connection || !window)
        return std::nullopt;
    // The atom once per connection (and thread).
    thread_local xcb_connection_t* atomOf = nullptr;
    thread_local xcb_atom_t atom = XCB_ATOM_NONE;
    if (atomOf != connection || atom == XCB_ATOM_NONE) {
        atom = extentsAtom(connection, false);
        if (atom == XCB_ATOM_NONE)
            return std::nullopt;
        atomOf = connection;
    }
    // A window gone meanwhile answers with an error, kept off the event queue.
    xcb_generic_error_t* error = nullptr;
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, atom, XCB_ATOM_CARDINAL, 0, 4), &error),
        &std::free);
    std::free(error);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 16)
        return std::nullopt;
    std::uint32_t v[4];
    std::memcpy(v, xcb_get_property_value(reply.get()), sizeof v);
    // Left, right, top, bottom; a value past any screen is not a frame.
    for (const std::uint32_t e : v)
        if (e > 4096)
            return std::nullopt;
    return FrameExtents {int(v[0]), int(v[1]), int(v[2]), int(v[3])};
}

FrameExtentsWatch::FrameExtentsWatch(std::function<void(std::uint32_t window)> changed)
    : changed_(std::move(changed))
{
    xcb_connection_t* connection = applicationConnection();
    if (!connection || !QCoreApplication::instance())
        return;
    atom_ = extentsAtom(connection, true);
    if (atom_ != XCB_ATOM_NONE)
        QCoreApplication::instance()->installNativeEventFilter(this);
}

FrameExtentsWatch::~FrameExtentsWatch()
{
    if (atom_ && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool FrameExtentsWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (!atom_ || !changed_ || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    if (property->atom == atom_)
        changed_(property->window);
    return false;
}

} // namespace x11
