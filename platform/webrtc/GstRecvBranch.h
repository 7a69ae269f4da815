#pragma once

// Internal: the elements that decode one received stream of webrtcbin and
// hand it to a remote track.

#include <gst/gst.h>

#include "webrtc/AudioLevel.h"
#include "webrtc/RtcTypes.h"
#include "webrtc/StatsAdapter.h"
#include "webrtc/VideoFrame.h"
#include "webrtc/VideoRenderer.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace rtc {

struct FactoryOptions;
class MediaStreamTrack;
class SessionAudioModule;

class GstRecvBranch : public std::enable_shared_from_this<GstRecvBranch> {
public:
    // Builds the decoder for the caps of `pad` (a webrtcbin source pad) and
    // links it; nullptr for a codec the engine cannot decode. Received audio
    // plays out through the options' audio module when they name one.
    static std::shared_ptr<GstRecvBranch> create(GstElement* pipeline, GstPad* pad,
                                                 std::shared_ptr<MediaStreamTrack> track,
                                                 const FactoryOptions& options);
    ~GstRecvBranch();

    MediaType kind() const { return kind_; }
    std::uint32_t ssrc() const { return ssrc_; }
    // Stops playout and frame delivery. Idempotent.
    void detach();
    // Teardown thread: takes the branch's own elements down, for a branch whose
    // bin joined the pipeline while that was going down (and may run on).
    void stop();
    StreamStatsInfo statsInfo() const;

private:
    GstRecvBranch() = default;
    static GstFlowReturn onSample(GstElement* sink, gpointer data);
    static GstPadProbeReturn askForKeyFrames(GstPad* pad, GstPadProbeInfo* info, gpointer data);
    void handleVideo(GstSample* sample);
    void handleAudio(GstSample* sample);
    FrameSize decodedSize() const;

    MediaType kind_ = MediaType::Audio;
    std::string mimeType_;
    int payloadType_ = 0;
    int clockRate_ = 0;
    std::uint32_t ssrc_ = 0;
    GstElement* bin_ = nullptr;
    GstElement* decoder_ = nullptr;
    BgrxFramePool pictures_; // streaming thread: frames fitted to the renderers
    std::shared_ptr<MediaStreamTrack> track_;
    std::shared_ptr<SessionAudioModule> audioModule_;

    std::mutex mutex_;
    bool detached_ = false;
    int playoutStream_ = 0;
    AudioLevel level_{4800};

    std::atomic<std::int64_t> framesReceived_{0};
    std::atomic<std::int64_t> framesDecoded_{0};
    std::int64_t firstFrameMs_ = -1;    // streaming thread only
    std::int64_t keyFrameAskedMs_ = -1; // streaming thread only
};

} // namespace rtc
