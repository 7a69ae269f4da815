#pragma once

#include "webrtc/RtpParameters.h"

#include <memory>
#include <string>

namespace rtc {

class MediaStreamTrack;

// The sending half of a transceiver.
class RtpSender {
public:
    virtual ~RtpSender() = default;

    virtual std::string senderId() const = 0;
    virtual std::shared_ptr<MediaStreamTrack> track() const = 0;
    // Swaps the track sent; false when the kind differs or the sender is gone.
    virtual bool setTrack(std::shared_ptr<MediaStreamTrack> track) = 0;

    // One encoding. Changes apply live (video size, frame rate, bit rate).
    virtual RtpParameters parameters() const = 0;
    virtual bool setParameters(const RtpParameters& parameters) = 0;
};

} // namespace rtc
