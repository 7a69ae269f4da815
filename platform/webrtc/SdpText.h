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
        // payload types in the order of the m= line
        std::vector<int> formats;
        // payload type -> parameters of its a=fmtp line
        std::vector<std::pair<int, std::string>> fmtps;
        // "sendrecv" (also when the section names none), "sendonly",
        // "recvonly" or "inactive", as the description's author sees it
        std::string direction = "sendrecv";
    };

    // One codec of a media section.
    struct Codec {
        int payloadType = 0;
        std::string encoding; // upper case, "H264", "VP8", "OPUS"
        int clockRate = 0;
        // "key=value" parameters of its a=fmtp line, in order
        std::vector<std::pair<std::string, std::string>> parameters;
        std::string parameter(const std::string& key) const;
    };

    // The session id of the o= line ("o=- <id> <version> IN IP4 ..."); empty
    // when the line is missing or malformed.
    static std::string sessionId(const std::string& sdp);
    // The media sections, in order.
    static std::vector<Media> media(const std::string& sdp);
    // True when the description's author sends audio or video: a section in
    // use (port not 0) whose direction is sendrecv or sendonly.
    static bool authorSendsMedia(const std::string& sdp);
    // Index of the media line whose a=mid is `mid`.
    static std::optional<int> mlineForMid(const std::string& sdp, const std::string& mid);
    // The media line a remote candidate belongs to: the line of its mid when
    // `sdp` has one, else the index it came with.
    static int mlineForCandidate(const std::string& sdp, const std::string& mid, int index);
    // The payload type the section at `mline` uses for `encoding` (case-insensitive), if any.
    static std::optional<int> payloadType(const std::string& sdp, int mline, const std::string& encoding);
    // The codecs of the section at `mline` in the order of its m= line
    // (retransmission and error-correction formats included).
    static std::vector<Codec> codecs(const std::string& sdp, int mline);
    // Index of the `n`-th (from 0) section of `kind`, if any.
    static std::optional<int> nthMline(const std::string& sdp, const std::string& kind, int n);
};

} // namespace rtc
