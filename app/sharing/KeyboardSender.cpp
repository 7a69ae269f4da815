/*
 * Turns a key of the small set into an X keysym and plays it as a press and a release through the
 * injector, if pressing is allowed at that moment.
 */
#include "sharing/KeyboardSender.h"

#include "x11/InputInjector.h"

#include <chrono>
#include <iterator>
#include <thread>

// The key's number is the index, so the table and the enum must change together: escape is 3 and
// gives 0xff1b. A number past the end gives 0.
std::uint32_t KeyboardSender::keysym(Key key)
{
    // XK_a, XK_b, XK_w, Escape, Left, Right, Down, Up, Prior, Next, space.
    static const std::uint32_t keysyms[] = {0x61,   0x62,   0x77,   0xff1b, 0xff51, 0xff53,
                                            0xff54, 0xff52, 0xff55, 0xff56, 0x20};
    const auto index = std::size_t(key);
    return index < std::size(keysyms) ? keysyms[index] : 0;
}

KeyboardSender::KeyboardSender(std::shared_ptr<x11::InputInjector> injector, std::function<bool()> mayPress)
    : injector_(std::move(injector)), mayPress_(std::move(mayPress))
{
}

bool KeyboardSender::send(Key key)
{
    // An empty `mayPress` means no restriction.
    if (!injector_ || (mayPress_ && !mayPress_()))
        return false;
    const std::uint32_t sym = keysym(key);
    if (!injector_->postKey(sym, true))
        return false;
    // This blocks the calling thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return injector_->postKey(sym, false);
}
