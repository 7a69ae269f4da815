#include "webrtc/GstRtpSender.h"

#include "webrtc/GstSendBranch.h"

namespace rtc {

GstRtpSender::GstRtpSender(std::string id, std::shared_ptr<GstSendBranch> branch)
    : id_(std::move(id)), branch_(std::move(branch))
{
}

std::shared_ptr<MediaStreamTrack> GstRtpSender::track() const
{
    return branch_ ? branch_->track() : nullptr;
}

bool GstRtpSender::setTrack(std::shared_ptr<MediaStreamTrack> track)
{
    return branch_ && branch_->setTrack(std::move(track));
}

RtpParameters GstRtpSender::parameters() const
{
    return branch_ ? branch_->parameters() : RtpParameters{};
}

bool GstRtpSender::setParameters(const RtpParameters& parameters)
{
    return branch_ && branch_->setParameters(parameters);
}

} // namespace rtc
