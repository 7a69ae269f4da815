#pragma once

// One key combination grabbed on the root window of an X display: pressing
// it anywhere reaches only this process, whatever window has the focus.
// Caps Lock and Num Lock do not matter. The grab ends with the object.
// Presses are reported on the thread that owns the object (the GUI thread).

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QSocketNotifier;
struct xcb_connection_t;

namespace x11 {

class GlobalHotkey : public QObject {
public:
    // X modifier masks.
    static constexpr std::uint16_t shiftMask = 1;
    static constexpr std::uint16_t controlMask = 4;
    static constexpr std::uint16_t mod1Mask = 8; // Alt

    // A grab of `keysym` with `modifiers` on `display` (empty: $DISPLAY);
    // nothing without a display, without a key for the keysym, or when
    // another client holds the combination.
    static std::unique_ptr<GlobalHotkey> create(std::uint32_t keysym, std::uint16_t modifiers,
                                                const QString& display = {});

    std::function<void()> onPress;
    ~GlobalHotkey() override;

private:
    GlobalHotkey(xcb_connection_t* connection, std::uint32_t root, std::uint8_t keycode, std::uint16_t modifiers);
    void readEvents();

    xcb_connection_t* connection_;
    std::uint32_t root_;
    std::uint8_t keycode_;
    std::uint16_t modifiers_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace x11
