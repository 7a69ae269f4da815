#pragma once

#include "webrtc/RtpReceiver.h"

namespace rtc {

// Internal: a receiver and its remote track.
class GstRtpReceiver final : public RtpReceiver {
public:
    GstRtpReceiver(std::string id, std::shared_ptr<MediaStreamTrack> track) : id_(std::move(id)), track_(std::move(track))
    {
    }

    std::string receiverId() const override { return id_; }
    std::shared_ptr<MediaStreamTrack> track() const override { return track_; }

private:
    const std::string id_;
    const std::shared_ptr<MediaStreamTrack> track_;
};

} // namespace rtc
