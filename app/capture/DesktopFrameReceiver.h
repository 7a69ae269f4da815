#pragma once

#include <memory>

class RtcCaptureController;

namespace rtc {
class VideoFrameBuffer;
}

// Receives the recorder's desktop frames (the share's capture controller).
class DesktopFrameReceiver {
public:
    virtual ~DesktopFrameReceiver();
    // Any thread; the same buffer may come again (a still picture resent).
    virtual void sendDesktopFrame(const std::shared_ptr<const rtc::VideoFrameBuffer>& buffer) = 0;

    // The share's capture controller as a receiver (held strongly); none for none.
    static std::shared_ptr<DesktopFrameReceiver> forController(std::shared_ptr<RtcCaptureController> controller);
};
