#pragma once

#include <string>

namespace rtc {

// One ICE candidate as exchanged over signalling: the "candidate:..." line,
// the media id and the index of the media line it belongs to.
struct IceCandidate {
    std::string sdp;
    std::string sdpMid;
    int sdpMLineIndex = 0;
};

} // namespace rtc
