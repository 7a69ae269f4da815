#include "webrtc/SessionDescription.h"

#include "webrtc/SdpText.h"

namespace rtc {

SessionDescription::SessionDescription(SdpType type, std::string sdp)
    : type_(type), sdp_(std::move(sdp)), sid_(SdpText::sessionId(sdp_))
{
}

std::string SessionDescription::stringForType(SdpType type)
{
    switch (type) {
    case SdpType::Offer: return "offer";
    case SdpType::PrAnswer: return "pranswer";
    case SdpType::Answer: return "answer";
    case SdpType::Rollback: return "rollback";
    }
    return "offer";
}

std::optional<SdpType> SessionDescription::typeForString(const std::string& text)
{
    if (text == "offer")
        return SdpType::Offer;
    if (text == "pranswer")
        return SdpType::PrAnswer;
    if (text == "answer")
        return SdpType::Answer;
    if (text == "rollback")
        return SdpType::Rollback;
    return std::nullopt;
}

} // namespace rtc
