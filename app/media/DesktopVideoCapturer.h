#pragma once

#include <cstdint>
#include <memory>

class DesktopMouseCapturer;

namespace rtc {
class VideoSource;
}
namespace x11 {
class DesktopCaptureSource;
}

// Captures a screen or a window into a video source (held weakly) and keeps
// the cursor capturer's shared area in step with it.
class DesktopVideoCapturer {
public:
    DesktopVideoCapturer(std::weak_ptr<rtc::VideoSource> delegate, std::shared_ptr<DesktopMouseCapturer> mouseCapturer,
                         std::unique_ptr<x11::DesktopCaptureSource> source);
    ~DesktopVideoCapturer();
    DesktopVideoCapturer(const DesktopVideoCapturer&) = delete;
    DesktopVideoCapturer& operator=(const DesktopVideoCapturer&) = delete;

    void setDelegate(std::weak_ptr<rtc::VideoSource> delegate);
    std::shared_ptr<rtc::VideoSource> delegate() const;

    // Results: 0 when done, else a negative code of x11::DesktopCaptureSource.
    std::int32_t startCapturingFromDesktopId(bool isScreen, std::int64_t desktopId);
    std::int32_t selectDesktopSource(bool isScreen, std::int64_t desktopId);
    std::int32_t stopCapture();
    void selectVideoFluencyPreferred(bool fluency);

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<x11::DesktopCaptureSource> source_;
};
