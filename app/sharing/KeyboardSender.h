#pragma once

// Presses one key of a small set through the input injector: key down, 10 ms,
// key up. Each press first asks `mayPress` (trust and the focus rule).

#include <cstdint>
#include <functional>
#include <memory>

namespace x11 {
class InputInjector;
}

class KeyboardSender {
public:
    enum class Key { a, b, w, escape, leftArrow, rightArrow, downArrow, upArrow, pageUp, pageDown, space };

    // The X keysym of each key, in the order of Key.
    static std::uint32_t keysym(Key key);

    KeyboardSender(std::shared_ptr<x11::InputInjector> injector, std::function<bool()> mayPress);

    // False when not allowed or the key could not be pressed or released.
    bool send(Key key);

private:
    std::shared_ptr<x11::InputInjector> injector_;
    std::function<bool()> mayPress_;
};
