#pragma once

#include <memory>
#include <string>

namespace rtc {

class MediaStreamTrack;

// The receiving half of a transceiver. Its track exists from the start and
// carries media once the peer sends.
class RtpReceiver {
public:
    virtual ~RtpReceiver() = default;

    virtual std::string receiverId() const = 0;
    virtual std::shared_ptr<MediaStreamTrack> track() const = 0;
};

} // namespace rtc
