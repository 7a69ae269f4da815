#pragma once

#include <optional>
#include <string>
#include <vector>

namespace rtc {

// Small readers of SDP text.
class SdpText {
public:
    struct Media {
        std::string kind; // "audio", "video", "application"
        std::string mid;
        int port = 0;
        // payload type -> "ENCODING/clock[/channels]" from the rtpmap lines
        std::vector<std::pair<int, std::string>> rtpmaps;
    };

    // The session id of the o= line ("o=- <id> <version> IN IP4 ..."); empty
    // when the line is missing or malformed.
    static std::string sessionId(const std::string& sdp);
    // The media sections, in order.
    static std::vector<Media> media(const std::string& sdp);
    // Index of the media line whose a=mid is `mid`.
    static std::optional<int> mlineForMid(const std::string& sdp, const std::string& mid);
    // The media line a remote candidate belongs to: the line of its mid when
    // `sdp` has one, else the index it came with.
    static int mlineForCandidate(const std::string& sdp, const std::string& mid, int index);
    // The payload type the section at `mline` uses for `encoding` (case-insensitive), if any.
    static std::optional<int> payloadType(const std::string& sdp, int mline, const std::string& encoding);
};

} // namespace rtc
