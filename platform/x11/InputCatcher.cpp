#include "x11/InputCatcher.h"

#include "x11/WindowShape.h"
#include "x11/XcbDisplay.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <cstdlib>

namespace x11 {

std::unique_ptr<InputCatcher> InputCatcher::create()
{
    const XcbDisplay display = connectXcbDisplay();
    if (!display.connection)
        return nullptr;
    xcb_connection_t* connection = display.connection;
    if (!hasInputShapes(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    const xcb_window_t window = xcb_generate_id(connection);
    const std::uint32_t values[] = {
        1, // override-redirect
        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, display.root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_flush(connection);
    return std::unique_ptr<InputCatcher>(new InputCatcher(connection, window));
}

InputCatcher::InputCatcher(xcb_connection_t* connection, std::uint32_t window)
    : connection_(connection), window_(window)
{
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { readEvents(); });
}

InputCatcher::~InputCatcher()
{
    delete notifier_;
    xcb_destroy_window(connection_, window_);
    xcb_disconnect(connection_);
}

void InputCatcher::take(const QRegion& region)
{
    if (region == region_ && mapped_ == !region.isEmpty())
        return;
    region_ = region;
    if (region.isEmpty()) {
        if (mapped_)
            xcb_unmap_window(connection_, window_);
        mapped_ = false;
        xcb_flush(connection_);
        return;
    }
    const QRect box = region.boundingRect();
    const std::uint32_t geometry[] = {std::uint32_t(box.x()), std::uint32_t(box.y()), std::uint32_t(box.width()),
                                      std::uint32_t(box.height()), XCB_STACK_MODE_ABOVE};
    xcb_configure_window(connection_, window_,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_STACK_MODE,
                         geometry);
    setWindowShape(connection_, window_, ShapeKind::Input, region.translated(-box.topLeft()));
    if (!mapped_)
        xcb_map_window(connection_, window_);
    mapped_ = true;
    xcb_flush(connection_);
}

void InputCatcher::readEvents()
{
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        Pointer pointer{};
        bool report = true;
        switch (event->response_type & 0x7f) {
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE: {
            const auto* e = reinterpret_cast<xcb_button_press_event_t*>(event);
            pointer.kind = (event->response_type & 0x7f) == XCB_BUTTON_PRESS ? Pointer::Kind::Press
                                                                              : Pointer::Kind::Release;
            pointer.rootX = e->root_x;
            pointer.rootY = e->root_y;
            pointer.button = e->detail;
            pointer.state = e->state;
            break;
        }
        case XCB_MOTION_NOTIFY: {
            const auto* e = reinterpret_cast<xcb_motion_notify_event_t*>(event);
            pointer.kind = Pointer::Kind::Move;
            pointer.rootX = e->root_x;
            pointer.rootY = e->root_y;
            pointer.state = e->state;
            break;
        }
        default:
            report = false;
            break;
        }
        std::free(event);
        if (report && onPointer)
            onPointer(pointer);
    }
}

} // namespace x11
