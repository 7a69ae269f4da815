#include "x11/GlobalHotkey.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

namespace x11 {

namespace {

// Caps Lock and Num Lock (Mod2 on common layouts) in every combination.
constexpr std::uint16_t kLockVariants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                           XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

} // namespace

std::unique_ptr<GlobalHotkey> GlobalHotkey::create(std::uint32_t keysym, std::uint16_t modifiers,
                                                  const QString& display)
{
    int screenNumber = 0;
    const QByteArray name = display.toLocal8Bit();
    xcb_connection_t* connection = xcb_connect(display.isEmpty() ? nullptr : name.constData(), &screenNumber);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return nullptr;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
    xcb_keycode_t* codes = symbols ? xcb_key_symbols_get_keycode(symbols, keysym) : nullptr;
    const xcb_keycode_t keycode = codes ? codes[0] : XCB_NO_SYMBOL;
    std::free(codes);
    if (symbols)
        xcb_key_symbols_free(symbols);
    if (!screens.rem || keycode == XCB_NO_SYMBOL) {
        xcb_disconnect(connection);
        return nullptr;
    }
    const xcb_window_t root = screens.data->root;
    bool grabbed = true;
    for (const std::uint16_t lock : kLockVariants) {
        xcb_generic_error_t* error = xcb_request_check(
            connection, xcb_grab_key_checked(connection, 1, root, modifiers | lock, keycode, XCB_GRAB_MODE_ASYNC,
                                             XCB_GRAB_MODE_ASYNC));
        if (error) {
            grabbed = false;
            std::free(error);
        }
    }
    if (!grabbed) {
        xcb_ungrab_key(connection, keycode, root, XCB_MOD_MASK_ANY);
        xcb_disconnect(connection);
        return nullptr;
    }
    xcb_flush(connection);
    return std::unique_ptr<GlobalHotkey>(new GlobalHotkey(connection, root, keycode, modifiers));
}

GlobalHotkey::GlobalHotkey(xcb_connection_t* connection, std::uint32_t root, std::uint8_t keycode,
                           std::uint16_t modifiers)
    : connection_(connection), root_(root), keycode_(keycode), modifiers_(modifiers)
{
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { readEvents(); });
}

GlobalHotkey::~GlobalHotkey()
{
    delete notifier_;
    for (const std::uint16_t lock : kLockVariants)
        xcb_ungrab_key(connection_, keycode_, root_, modifiers_ | lock);
    xcb_flush(connection_);
    xcb_disconnect(connection_);
}

void GlobalHotkey::readEvents()
{
    bool pressed = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        if ((event->response_type & 0x7f) == XCB_KEY_PRESS) {
            const auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
            const std::uint16_t lockless = key->state & ~std::uint16_t(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2);
            if (key->detail == keycode_ && (lockless & 0xff) == modifiers_)
                pressed = true;
        }
        std::free(event);
    }
    if (pressed && onPress)
        onPress();
}

} // namespace x11
