#pragma once

// An invisible window that takes the pointer over a region of an X display
// and reports its presses, moves and releases: an InputOnly window outside
// the window manager, cut to the region with the Shape extension's input
// shape, on its own connection (reported on the thread that owns it).

#include <QObject>
#include <QRegion>

#include <cstdint>
#include <functional>
#include <memory>

class QSocketNotifier;
struct xcb_connection_t;

namespace x11 {

class InputCatcher : public QObject {
    Q_OBJECT
public:
    struct Pointer {
        enum class Kind { Press, Move, Release } kind;
        int rootX = 0;
        int rootY = 0;
        // The X button of a press or release (1 left, 2 middle, 3 right).
        int button = 0;
        // The key and button mask before the event (X state bits).
        std::uint16_t state = 0;
    };

    // Null when there is no display or it lacks the Shape extension.
    static std::unique_ptr<InputCatcher> create();
    ~InputCatcher() override;

    std::uint32_t window() const { return window_; }
    // Takes the pointer over `region` (root coordinates, pixels), stacked
    // above every other window; an empty region lets it go.
    void take(const QRegion& region);
    void release() { take({}); }
    QRegion region() const { return region_; }

    std::function<void(const Pointer&)> onPointer;

private:
    InputCatcher(xcb_connection_t* connection, std::uint32_t window);
    void readEvents();

    xcb_connection_t* connection_;
    std::uint32_t window_;
    QRegion region_;
    bool mapped_ = false;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace x11
