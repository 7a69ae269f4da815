#pragma once

// InputInjector over the XTEST extension, on a connection of its own: every
// event is flushed and checked on its own. Points are clamped to the root
// window (and so to the protocol's 16-bit coordinates).

#include "x11/InputInjector.h"

#include <QSize>
#include <QString>

#include <mutex>

struct xcb_connection_t;
struct _XCBKeySymbols;

namespace x11 {

class XTestInputInjector final : public InputInjector {
public:
    // `display` empty: $DISPLAY. Without a display or XTEST every post fails.
    explicit XTestInputInjector(const QString& display = {});
    ~XTestInputInjector() override;
    XTestInputInjector(const XTestInputInjector&) = delete;
    XTestInputInjector& operator=(const XTestInputInjector&) = delete;

    bool isAvailable() const { return available_; }

    bool postMouse(MouseEventType type, QPointF point) override;
    bool postKey(std::uint32_t keysym, bool press) override;

private:
    bool fake(std::uint8_t type, std::uint8_t detail, std::int16_t x, std::int16_t y);

    std::mutex mutex_;
    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    QSize rootSize_;
    _XCBKeySymbols* keySymbols_ = nullptr;
    bool available_ = false;
};

// Whether this session lets the process drive input: a display connection
// with XTEST. There is no prompt on X11; a Wayland-only session has no DISPLAY
// and answers false.
class InputInjectionAvailability {
public:
    static bool isTrusted(const QString& display = {});
};

} // namespace x11
