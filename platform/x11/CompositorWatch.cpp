#include "x11/CompositorWatch.h"

#include <QByteArray>
#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>

namespace x11 {

std::unique_ptr<CompositorWatch> CompositorWatch::create()
{
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return nullptr;
    }
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_xfixes_id);
    auto* version = extension && extension->present
                        ? xcb_xfixes_query_version_reply(connection, xcb_xfixes_query_version(connection, 2, 0),
                                                         nullptr)
                        : nullptr;
    const bool hasXFixes = version && version->major_version >= 1;
    std::free(version);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!hasXFixes || !screens.rem) {
        xcb_disconnect(connection);
        return nullptr;
    }
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screenNumber);
    auto* atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, name.size(), name.constData()),
                                       nullptr);
    if (!atom) {
        xcb_disconnect(connection);
        return nullptr;
    }
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    // The selection's events go to a window of this connection's own.
    const xcb_window_t listener = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, listener, screens.data->root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_xfixes_select_selection_input(connection, listener, selection,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_flush(connection);
    return std::unique_ptr<CompositorWatch>(new CompositorWatch(connection, selection, extension->first_event));
}

CompositorWatch::CompositorWatch(xcb_connection_t* connection, std::uint32_t selection, std::uint8_t firstEvent)
    : connection_(connection), selection_(selection), firstEvent_(firstEvent)
{
    active_ = queryOwner();
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { readEvents(); });
}

CompositorWatch::~CompositorWatch()
{
    delete notifier_;
    xcb_disconnect(connection_);
}

bool CompositorWatch::queryOwner() const
{
    auto* owner =
        xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, selection_), nullptr);
    const bool owned = owner && owner->owner != XCB_NONE;
    std::free(owner);
    return owned;
}

void CompositorWatch::readEvents()
{
    bool changed = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        if ((event->response_type & 0x7f) == firstEvent_ + XCB_XFIXES_SELECTION_NOTIFY)
            changed = true;
        std::free(event);
    }
    if (!changed)
        return;
    const bool now = queryOwner();
    if (now == active_)
        return;
    active_ = now;
    if (onChange)
        onChange(active_);
}

} // namespace x11
