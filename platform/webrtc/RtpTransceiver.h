#pragma once

#include "webrtc/RtcTypes.h"

#include <memory>
#include <string>

namespace rtc {

class RtpReceiver;
class RtpSender;

class RtpTransceiver {
public:
    virtual ~RtpTransceiver() = default;

    virtual MediaType mediaType() const = 0;
    // Empty until negotiated.
    virtual std::string mid() const = 0;
    // Index of its media line; -1 until negotiated.
    virtual int mlineIndex() const = 0;
    virtual TransceiverDirection direction() const = 0;
    virtual void setDirection(TransceiverDirection direction) = 0;
    virtual std::shared_ptr<RtpSender> sender() const = 0;
    virtual std::shared_ptr<RtpReceiver> receiver() const = 0;
};

} // namespace rtc
