#pragma once

#include "x11/CaptureTarget.h"

#include "runtime/Clock.h"

#include <QSize>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class DesktopMouseCapturerDelegate;

namespace x11 {
class CursorSource;
}

// Watches the local cursor while a screen or window is shared and turns it
// into remote-cursor packets: a position message when the position, the
// visibility or the shared area changes, a picture message when the cursor
// picture changes and every kPictureInterval, so that late viewers learn the
// sizes. Each message gets a timestamp greater than the one before.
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

    // Held weakly; packets are passed to it on the thread that polls.
    void setDelegate(std::weak_ptr<DesktopMouseCapturerDelegate> delegate);

    // Polls on the main thread every kPollInterval. kNoDisplay when the
    // cursor cannot be watched. Starting twice changes nothing.
    std::int32_t startCapturer();
    std::int32_t stopCapture();
    bool isCapturing() const;

    // The shared screen or window; none: the whole display.
    void setCaptureTarget(std::optional<x11::CaptureTarget> target);
    // Size of the pictures the shared area is sent as; empty: the area's own size.
    void setMappedSize(QSize size);

    // One look at the cursor (what the timer runs).
    void poll();

    struct State;

private:
    static void pollState(State& state);

    std::shared_ptr<State> state_;
};
