#pragma once

// The play side of the stand-in: a simulated member's test track is encoded
// once, and its packets go to every play of it, as a media server forwards
// what a publisher sends.

#include "srs-standin/SrsMedia.h"

#include <memory>
#include <string>

namespace srs {

class MemberSource;

// One play's feed from a member source; the packets stop when it goes.
class ForwardedTrack {
public:
    ~ForwardedTrack();
    ForwardedTrack(const ForwardedTrack&) = delete;
    ForwardedTrack& operator=(const ForwardedTrack&) = delete;

    // Feeds a new sink pad of `webrtc` in `pipeline` from the source `spec`
    // describes, shared by every play with the same `key` (a member source
    // runs while a play of it does). The video frames sent are counted into
    // spec.framesSent. Returns nullptr when it cannot be set up; `transceiver`
    // gets the sink pad's transceiver (a new reference).
    static std::unique_ptr<ForwardedTrack> create(const std::string& key, GstElement* pipeline, GstElement* webrtc,
                                                  const TestSourceSpec& spec, const std::string& msid,
                                                  GstWebRTCRTPTransceiver** transceiver);

private:
    ForwardedTrack() = default;
    std::shared_ptr<MemberSource> source_;
    GstElement* appsrc_ = nullptr;
};

} // namespace srs
