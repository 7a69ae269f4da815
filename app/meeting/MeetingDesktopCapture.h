#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class MouseDataHandler;
class RtcCaptureController;

// The desktop capture of a meeting share as the meeting manager drives it:
// the capturer inside the share's capture controller. Results are 0 on
// success.
class MeetingDesktopCapture {
public:
    virtual ~MeetingDesktopCapture();
    virtual std::int32_t startScreenShare(std::int64_t desktopId, bool isScreen) = 0;
    virtual std::int32_t selectDesktopSource(bool isScreen, std::int64_t desktopId) = 0;
    virtual std::int32_t stopScreenShare() = 0;
    virtual void setupFluencyPreferred(bool fluency) = 0;
    virtual void setVideoTarget(std::int32_t width, std::int32_t height, std::int32_t fps, std::int32_t bitrate) = 0;
    virtual void setMouseHandler(std::shared_ptr<MouseDataHandler> handler) = 0;
    // The real controller, handed to the share connection; null in tests.
    virtual std::shared_ptr<RtcCaptureController> controller() const = 0;
};

// The desktop capture over an RtcCaptureController.
class GstMeetingDesktopCapture final : public MeetingDesktopCapture {
public:
    explicit GstMeetingDesktopCapture(std::shared_ptr<RtcCaptureController> controller);
    std::int32_t startScreenShare(std::int64_t desktopId, bool isScreen) override;
    std::int32_t selectDesktopSource(bool isScreen, std::int64_t desktopId) override;
    std::int32_t stopScreenShare() override;
    void setupFluencyPreferred(bool fluency) override;
    void setVideoTarget(std::int32_t width, std::int32_t height, std::int32_t fps, std::int32_t bitrate) override;
    void setMouseHandler(std::shared_ptr<MouseDataHandler> handler) override;
    std::shared_ptr<RtcCaptureController> controller() const override { return controller_; }

private:
    std::shared_ptr<RtcCaptureController> controller_;
};
