#pragma once

#include "x11/CaptureTarget.h"

#include "webrtc/VideoFrame.h"

#include <functional>

namespace x11 {

// Captures a screen or a window as a stream of frames.
class DesktopCaptureSource {
public:
    // Results of start, select and stop.
    static constexpr int kOk = 0;
    static constexpr int kNoSuchSource = -2;   // no such screen, or the window is gone or not shown
    static constexpr int kCaptureFailed = -3;  // no display, or the capture could not start
    static constexpr int kNotCapturing = -4;   // a switch while nothing is captured

    using FrameHandler = std::function<void(const rtc::VideoFrame&)>;

    virtual ~DesktopCaptureSource();

    // Frames arrive on a capture thread. Any thread; takes effect at once.
    virtual void setFrameHandler(FrameHandler handler) = 0;
    // Starts capturing `target`, replacing what was captured before.
    virtual int start(const CaptureTarget& target) = 0;
    // Switches a running capture to `target`.
    virtual int select(const CaptureTarget& target) = 0;
    // Idempotent: stopping nothing succeeds.
    virtual int stop() = 0;
    // Smooth motion (a higher frame rate at a bounded size) over full detail.
    // Applies from the next start or switch.
    virtual void setFluencyPreferred(bool fluency) = 0;
    virtual bool isCapturing() const = 0;
};

} // namespace x11
