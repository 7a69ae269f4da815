#include "x11/XTestInputInjector.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace x11 {

InputInjector::~InputInjector() = default;

namespace {

bool hasXTest(xcb_connection_t* c)
{
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_test_id);
    return ext && ext->present;
}

xcb_connection_t* connectTo(const QString& display)
{
    const QByteArray name = display.toLocal8Bit();
    xcb_connection_t* c = xcb_connect(display.isEmpty() ? nullptr : name.constData(), nullptr);
    if (c && xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return nullptr;
    }
    return c;
}

std::int16_t clampCoordinate(double v, int size)
{
    const double hi = std::min<double>(std::max(size, 1) - 1, std::numeric_limits<std::int16_t>::max());
    return std::int16_t(std::clamp(std::floor(v), 0.0, hi));
}

} // namespace

XTestInputInjector::XTestInputInjector(const QString& display)
{
    connection_ = connectTo(display);
    if (!connection_)
        return;
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    if (!it.rem || !hasXTest(connection_))
        return;
    root_ = it.data->root;
    rootSize_ = QSize(it.data->width_in_pixels, it.data->height_in_pixels);
    keySymbols_ = xcb_key_symbols_alloc(connection_);
    available_ = keySymbols_ != nullptr;
}

XTestInputInjector::~XTestInputInjector()
{
    if (keySymbols_)
        xcb_key_symbols_free(keySymbols_);
    if (connection_)
        xcb_disconnect(connection_);
}

bool XTestInputInjector::fake(std::uint8_t type, std::uint8_t detail, std::int16_t x, std::int16_t y)
{
    const xcb_void_cookie_t cookie =
        xcb_test_fake_input_checked(connection_, type, detail, XCB_CURRENT_TIME, root_, x, y, 0);
    xcb_flush(connection_);
    xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
    if (error) {
        std::free(error);
        return false;
    }
    return !xcb_connection_has_error(connection_);
}

bool XTestInputInjector::postMouse(MouseEventType type, QPointF point)
{
    if (!std::isfinite(point.x()) || !std::isfinite(point.y()))
        return false;
    std::lock_guard lock(mutex_);
    if (!available_)
        return false;
    const std::int16_t x = clampCoordinate(point.x(), rootSize_.width());
    const std::int16_t y = clampCoordinate(point.y(), rootSize_.height());
    // X has no dragged event: a motion while button 1 is held is one. A press
    // or release goes where the pointer is, so it is moved there first.
    if (!fake(XCB_MOTION_NOTIFY, 0, x, y))
        return false;
    switch (type) {
    case MouseEventType::moved:
    case MouseEventType::leftDragged:
        return true;
    case MouseEventType::leftDown:
        return fake(XCB_BUTTON_PRESS, 1, 0, 0);
    case MouseEventType::leftUp:
        return fake(XCB_BUTTON_RELEASE, 1, 0, 0);
    }
    return false;
}

bool XTestInputInjector::postKey(std::uint32_t keysym, bool press)
{
    std::lock_guard lock(mutex_);
    if (!available_)
        return false;
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(keySymbols_, keysym);
    const xcb_keycode_t code = codes ? codes[0] : XCB_NO_SYMBOL;
    std::free(codes);
    if (code == XCB_NO_SYMBOL)
        return false;
    return fake(press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, 0, 0);
}

bool InputInjectionAvailability::isTrusted(const QString& display)
{
    xcb_connection_t* c = connectTo(display);
    if (!c)
        return false;
    const bool trusted = hasXTest(c);
    xcb_disconnect(c);
    return trusted;
}

} // namespace x11
