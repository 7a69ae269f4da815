#include "x11/FrameExtents.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace x11 {

std::optional<FrameExtents> frameExtents(xcb_connection_t* connection, std::uint32_t window)
{
    if (!connection || !window)
        return std::nullopt;
    // The atom once per connection (and thread).
    thread_local xcb_connection_t* atomOf = nullptr;
    thread_local xcb_atom_t atom = XCB_ATOM_NONE;
    if (atomOf != connection || atom == XCB_ATOM_NONE) {
        static constexpr char name[] = "_NET_FRAME_EXTENTS";
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> interned(
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof(name) - 1, name), nullptr),
            &std::free);
        if (!interned || interned->atom == XCB_ATOM_NONE)
            return std::nullopt;
        atomOf = connection;
        atom = interned->atom;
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

} // namespace x11
