// A session description written by the peer, as the engine reads it.
#include "webrtc/SdpText.h"
#include "webrtc/SessionDescription.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string sdp(reinterpret_cast<const char*>(data), size);
    const rtc::SessionDescription description(rtc::SdpType::Offer, sdp);
    const std::string& sid = description.sid();
    if (!std::all_of(sid.begin(), sid.end(), [](unsigned char c) { return std::isdigit(c); }))
        __builtin_trap();
    const auto media = rtc::SdpText::media(sdp);
    for (std::size_t i = 0; i < media.size(); ++i) {
        const auto line = rtc::SdpText::mlineForMid(sdp, media[i].mid);
        if (line && (*line < 0 || std::size_t(*line) >= media.size() || media[std::size_t(*line)].mid != media[i].mid))
            __builtin_trap();
        for (const char* codec : {"H264", "VP8", "OPUS"}) {
            const auto pt = rtc::SdpText::payloadType(sdp, int(i), codec);
            if (pt && (*pt < 0 || *pt > 999))
                __builtin_trap();
        }
    }
    (void)rtc::SdpText::mlineForCandidate(sdp, "0", -1);
    (void)rtc::SdpText::payloadType(sdp, -1, "H264");
    return 0;
}
