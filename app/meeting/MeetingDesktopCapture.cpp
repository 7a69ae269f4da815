#include "meeting/MeetingDesktopCapture.h"

#include "media/RtcCaptureController.h"

MeetingDesktopCapture::~MeetingDesktopCapture() = default;

GstMeetingDesktopCapture::GstMeetingDesktopCapture(std::shared_ptr<RtcCaptureController> controller)
    : controller_(std::move(controller))
{
}

std::int32_t GstMeetingDesktopCapture::startScreenShare(std::int64_t desktopId, bool isScreen)
{
    return controller_->startScreenShare(desktopId, isScreen);
}

std::int32_t GstMeetingDesktopCapture::selectDesktopSource(bool isScreen, std::int64_t desktopId)
{
    return controller_->selectDesktopSource(isScreen, desktopId);
}

std::int32_t GstMeetingDesktopCapture::stopScreenShare() { return controller_->stopScreenShare(); }

void GstMeetingDesktopCapture::setupFluencyPreferred(bool fluency) { controller_->setupFluencyPreferred(fluency); }

void GstMeetingDesktopCapture::setVideoTarget(std::int32_t width, std::int32_t height, std::int32_t fps,
                                              std::int32_t bitrate)
{
    controller_->setVideoTargetWidth(width, height, fps, bitrate);
}

void GstMeetingDesktopCapture::setMouseHandler(std::shared_ptr<MouseDataHandler> handler)
{
    controller_->setMouseHandler(std::move(handler));
}
