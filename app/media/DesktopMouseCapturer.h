#pragma once

#include "x11/CaptureTarget.h"

#include "runtime/Clock.h"

#include <QSize>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class DesktopMouseCapturerDelegate;

namespace rt {
class SerialQueue;
}

namespace x11 {
class CursorSource;
}

// Watches the local cursor while a screen or window is shared and turns it
// into remote-cursor packets: a position message when the position, the
// visibility or the shared area changes, a picture message when the cursor
// picture changes and every kPictureInterval, so that late viewers learn the
// sizes. Each message gets a timestamp greater than the one before.
// The cursor source (with its own display connection) is opened and read on
// the capturer's worker; the timer only wakes the worker, and the worker
// hands finished packets to the delegate.
class DesktopMouseCapturer {
public:
    static constexpr std::int32_t kOk = 0;
    static constexpr std::int32_t kNoDisplay = -2;
    static constexpr rt::Millis kPollInterval{33};
    static constexpr rt::Millis kPictureInterval{2000};

    using SourceFactory = std::function<std::unique_ptr<x11::CursorSource>()>;

    // Without a factory the cursor of the display named by $DISPLAY is watched.
    explicit DesktopMouseCapturer(SourceFactory factory = {});
    ~DesktopMouseCapturer();
    DesktopMouseCapturer(const DesktopMouseCapturer&) = delete;
    DesktopMouseCapturer& operator=(const DesktopMouseCapturer&) = delete;

    // Held weakly; packets are passed to it on the capturer's worker.
    void setDelegate(std::weak_ptr<DesktopMouseCapturerDelegate> delegate);

    // Polls every kPollInterval on the worker. kNoDisplay when the cursor
    // cannot be watched. Starting twice changes nothing.
    std::int32_t startCapturer();
    std::int32_t stopCapture();
    bool isCapturing() const;

    // The shared screen or window; none: the whole display.
    void setCaptureTarget(std::optional<x11::CaptureTarget> target);
    // Size of the pictures the shared area is sent as; empty: the area's own size.
    void setMappedSize(QSize size);

    // One look at the cursor on the worker (what the timer asks for).
    void poll();
    // Waits until the looks asked for so far have been taken.
    void flush();

    struct State;

private:
    static void pollState(State& state, rt::SteadyTime now);

    std::shared_ptr<State> state_;
    std::unique_ptr<rt::SerialQueue> queue_;
};
