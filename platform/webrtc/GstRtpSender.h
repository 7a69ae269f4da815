#pragma once

#include "webrtc/RtpSender.h"

namespace rtc {

class GstSendBranch;

// Internal: a sender over a send branch (none for a receive-only transceiver).
class GstRtpSender final : public RtpSender {
public:
    GstRtpSender(std::string id, std::shared_ptr<GstSendBranch> branch);

    std::string senderId() const override { return id_; }
    std::shared_ptr<MediaStreamTrack> track() const override;
    bool setTrack(std::shared_ptr<MediaStreamTrack> track) override;
    RtpParameters parameters() const override;
    bool setParameters(const RtpParameters& parameters) override;

    const std::shared_ptr<GstSendBranch>& branch() const { return branch_; }

private:
    const std::string id_;
    const std::shared_ptr<GstSendBranch> branch_;
};

} // namespace rtc
