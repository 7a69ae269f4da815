#pragma once

// Button presses anywhere on an X display, in any client, through XInput 2
// raw button events on the root window. Each press is reported on the
// thread that owns the monitor (the GUI thread) with its button and the
// pointer's root position, and with the top-level window under the pointer.

#include <QObject>
#include <QPoint>

#include <cstdint>
#include <functional>
#include <memory>

class QSocketNotifier;
struct xcb_connection_t;

namespace x11 {

class GlobalPointerMonitor : public QObject {
    Q_OBJECT
public:
    struct Press {
        int button = 0;      // 1 left, 2 middle, 3 right
        QPoint rootPosition; // where the pointer is when the press is read
        // The window under the pointer among the root's children (a
        // manager's frame or an unmanaged window); 0 when none.
        std::uint32_t topLevel = 0;
    };
    using Handler = std::function<void(const Press&)>;

    // A monitor on the display in $DISPLAY; nothing when there is no display
    // or it lacks XInput 2.
    static std::unique_ptr<GlobalPointerMonitor> create();

    Handler onPress;
    ~GlobalPointerMonitor() override;

    // The root's child that holds `window` (itself when it is one); 0 when
    // the window is unknown.
    std::uint32_t topLevelOf(std::uint32_t window) const;

private:
    GlobalPointerMonitor(xcb_connection_t* connection, std::uint32_t root, std::uint8_t opcode);
    void readEvents();

    xcb_connection_t* connection_;
    std::uint32_t root_;
    std::uint8_t opcode_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace x11
