#pragma once

#include "webrtc/RtcTypes.h"

#include <optional>
#include <string>

namespace rtc {

// An SDP offer or answer. `sid` is the session id of the SDP's o= line; a
// description without one is not usable.
class SessionDescription {
public:
    SessionDescription() = default;
    SessionDescription(SdpType type, std::string sdp);

    SdpType type() const { return type_; }
    const std::string& sdp() const { return sdp_; }
    const std::string& sid() const { return sid_; }

    // "offer", "pranswer", "answer", "rollback".
    static std::string stringForType(SdpType type);
    static std::optional<SdpType> typeForString(const std::string& text);

private:
    SdpType type_ = SdpType::Offer;
    std::string sdp_;
    std::string sid_;
};

} // namespace rtc
