#pragma once

namespace rtc {
struct VideoFrame;
}

// Receives the camera's frames on the capture thread.
class CameraVideoCapturerDelegate {
public:
    virtual ~CameraVideoCapturerDelegate() = default;
    virtual void capturerDidCaptureVideoFrame(const rtc::VideoFrame& frame) = 0;
};
