#pragma once

#include "webrtc/RtcTypes.h"
#include "webrtc/Statistics.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace rtc {

// What the engine knows of one of its RTP streams, to set right what the
// transport's own statistics get wrong under bundling (every stream labelled
// with one kind and codec) and to add the frame counters it lacks.
struct StreamStatsInfo {
    bool outbound = true;
    MediaType kind = MediaType::Audio;
    std::uint32_t ssrc = 0;  // 0: look it up through `padName`
    std::string padName;     // the transport's pad of an outbound stream ("sink_0")
    std::string mimeType;    // "video/H264", "audio/opus", ...
    int payloadType = 0;
    int clockRate = 0;
    int channels = 0;
    std::int64_t framesEncoded = -1; // -1: not counted
    std::int64_t framesSent = -1;
    std::int64_t framesReceived = -1;
    std::int64_t framesDecoded = -1;
    int frameWidth = 0;
    int frameHeight = 0;
};

class StatsAdapter {
public:
    // `raw` maps entry ids to {"type", "timestamp" (ms), "values"} with the
    // transport's own keys already in camelCase.
    static StatisticsReport adapt(const nlohmann::json& raw, const std::vector<StreamStatsInfo>& streams,
                                  double timestampUs);
    // "bytes-sent" -> "bytesSent".
    static std::string camelCase(const std::string& dashed);
};

} // namespace rtc
