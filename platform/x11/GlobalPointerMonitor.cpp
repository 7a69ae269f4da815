#include "x11/GlobalPointerMonitor.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>

namespace x11 {

std::unique_ptr<GlobalPointerMonitor> GlobalPointerMonitor::create()
{
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return nullptr;
    }
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_input_id);
    auto* version = extension && extension->present
                        ? xcb_input_xi_query_version_reply(connection,
                                                           xcb_input_xi_query_version(connection, 2, 0), nullptr)
                        : nullptr;
    const bool hasXi2 = version && version->major_version >= 2;
    std::free(version);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!hasXi2 || !screens.rem) {
        xcb_disconnect(connection);
        return nullptr;
    }
    const xcb_window_t root = screens.data->root;
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS};
    xcb_input_xi_select_events(connection, root, 1, &mask.head);
    xcb_flush(connection);
    return std::unique_ptr<GlobalPointerMonitor>(
        new GlobalPointerMonitor(connection, root, extension->major_opcode));
}

GlobalPointerMonitor::GlobalPointerMonitor(xcb_connection_t* connection, std::uint32_t root, std::uint8_t opcode)
    : connection_(connection), root_(root), opcode_(opcode)
{
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { readEvents(); });
}

GlobalPointerMonitor::~GlobalPointerMonitor()
{
    delete notifier_;
    xcb_disconnect(connection_);
}

std::uint32_t GlobalPointerMonitor::topLevelOf(std::uint32_t window) const
{
    for (int depth = 0; window && depth < 32; ++depth) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
        if (!tree)
            return 0;
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (parent == root_ || parent == XCB_NONE)
            return window;
        window = parent;
    }
    return 0;
}

void GlobalPointerMonitor::readEvents()
{
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        const bool isPress = (event->response_type & 0x7f) == XCB_GE_GENERIC
                             && reinterpret_cast<xcb_ge_generic_event_t*>(event)->extension == opcode_
                             && reinterpret_cast<xcb_ge_generic_event_t*>(event)->event_type
                                    == XCB_INPUT_RAW_BUTTON_PRESS;
        Press press;
        if (isPress)
            press.button = int(reinterpret_cast<xcb_input_raw_button_press_event_t*>(event)->detail);
        std::free(event);
        if (!isPress)
            continue;
        // Raw events carry no position: ask where the pointer is now.
        if (auto* pointer =
                xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr)) {
            press.rootPosition = QPoint(pointer->root_x, pointer->root_y);
            press.topLevel = pointer->child;
            std::free(pointer);
        }
        if (onPress)
            onPress(press);
    }
}

} // namespace x11
