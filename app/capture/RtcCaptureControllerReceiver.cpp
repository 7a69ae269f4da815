/*
 * Adapts an RtcCaptureController to the DesktopFrameReceiver interface, so that the code handing
 * out frames knows only the interface.
 */
#include "capture/DesktopFrameReceiver.h"

#include "media/RtcCaptureController.h"

namespace {

class RtcCaptureControllerReceiver final : public DesktopFrameReceiver {
public:
    explicit RtcCaptureControllerReceiver(std::shared_ptr<RtcCaptureController> controller)
        : controller_(std::move(controller))
    {
    }
    void sendDesktopFrame(const std::shared_ptr<const rtc::VideoFrameBuffer>& buffer) override
    {
        controller_->sendDesktopFrame(buffer);
    }

private:
    const std::shared_ptr<RtcCaptureController> controller_;
};

} // namespace

std::shared_ptr<DesktopFrameReceiver> DesktopFrameReceiver::forController(std::shared_ptr<RtcCaptureController> controller)
{
    // A null controller gives a null receiver, so the adapter made below can forward frames
    // without a check.
    if (!controller)
        return nullptr;
    return std::make_shared<RtcCaptureControllerReceiver>(std::move(controller));
}
