#pragma once

// Whether a compositing manager runs on an X display: the owner of the
// _NET_WM_CM_S<screen> selection, watched through XFixes so that a manager
// that starts or ends later is reported on the thread that owns the watch.

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

class QSocketNotifier;
struct xcb_connection_t;

namespace x11 {

class CompositorWatch : public QObject {
    Q_OBJECT
public:
    // A watch of the default screen of the display in $DISPLAY; null when
    // there is no display or it lacks XFixes.
    static std::unique_ptr<CompositorWatch> create();
    ~CompositorWatch() override;

    bool active() const { return active_; }
    // Called after every change of active().
    std::function<void(bool active)> onChange;

private:
    CompositorWatch(xcb_connection_t* connection, std::uint32_t selection, std::uint8_t firstEvent);
    bool queryOwner() const;
    void readEvents();

    xcb_connection_t* connection_;
    std::uint32_t selection_;
    std::uint8_t firstEvent_;
    bool active_ = false;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace x11
