#pragma once

// Synthetic pointer and key input on the desktop, in root coordinates.
// Implementations may be called from any thread.

#include <QPointF>

#include <cstdint>

namespace x11 {

enum class MouseEventType { moved, leftDown, leftUp, leftDragged };

class InputInjector {
public:
    virtual ~InputInjector();

    // Moves the pointer to `point` and, for a down or an up, presses or
    // releases the left button there. False when the event was not sent.
    virtual bool postMouse(MouseEventType type, QPointF point) = 0;
    // Presses (`press` true) or releases the key of an X keysym. False when
    // the display has no key for it or the event was not sent.
    virtual bool postKey(std::uint32_t keysym, bool press) = 0;
};

} // namespace x11
