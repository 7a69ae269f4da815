#pragma once

// Internal: the elements that decode one received stream of webrtcbin and
// hand it to a remote track.

#include <gst/gst.h>

#include "webrtc/AudioLevel.h"
#include "webrtc/DelayTally.h"
#include "webrtc/PictureRelease.h"
#include "webrtc/RtcTypes.h"
#include "webrtc/StatsAdapter.h"
#include "webrtc/VideoFrame.h"
#include "webrtc/VideoPictureBound.h"
#include "webrtc/VideoRenderer.h"

#include <atomic>
#include <chrono>
#include <deque>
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
    // Received H.264 is decoded up to the bound of `profileLevelId`, the one
    // our description states for the stream's payload type (empty: none).
    // Received pictures are shown in step with the voice of `syncGroup`
    // (SyncGroups) that plays on the speaker, received audio is that voice.
    static std::shared_ptr<GstRecvBranch> create(GstElement* pipeline, GstPad* pad,
                                                 std::shared_ptr<MediaStreamTrack> track,
                                                 const FactoryOptions& options,
                                                 const std::string& profileLevelId = {},
                                                 const std::string& syncGroup = {});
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
    // Each coded frame on its way to the decoder (streaming thread).
    static GstPadProbeReturn watchFrame(GstPad* pad, GstPadProbeInfo* info, gpointer data);
    // Each decoded picture (streaming thread).
    static GstPadProbeReturn watchPicture(GstPad* pad, GstPadProbeInfo* info, gpointer data);
    // False for a frame that declares a picture over the bound, or that
    // belongs to such a picture.
    bool withinBound(GstBuffer* frame);
    // Asks the sender for a key frame, at most once a second.
    void askForKeyFrame(GstPad* pad, std::int64_t nowMs, LogLevel level, const char* why);
    void handleVideo(GstSample* sample);
    // When the decoded picture of presentation time `pts` arrived.
    std::chrono::steady_clock::time_point arrivalOf(GstClockTime pts);
    void reportHold(std::chrono::steady_clock::time_point now, std::optional<std::chrono::microseconds> voice);
    void handleAudio(GstElement* sink, GstSample* sample);
    FrameSize decodedSize() const;

    MediaType kind_ = MediaType::Audio;
    bool vp8_ = false;
    VideoPictureBound bound_ = VideoPictureBound::forVp8();
    std::string mimeType_;
    int payloadType_ = 0;
    int clockRate_ = 0;
    std::uint32_t ssrc_ = 0;
    GstElement* bin_ = nullptr;
    GstElement* decoder_ = nullptr;
    BgrxFramePool pictures_; // streaming thread: frames fitted to the renderers
    std::shared_ptr<MediaStreamTrack> track_;
    std::shared_ptr<SessionAudioModule> audioModule_;

    std::string syncGroup_;
    std::unique_ptr<PictureRelease> release_; // video
    std::mutex arrivalsMutex_;
    std::deque<std::pair<GstClockTime, std::chrono::steady_clock::time_point>> arrivals_;
    std::chrono::steady_clock::time_point nextHoldReport_{};
    DelayTally receiveDelay_; // audio, streaming thread

    std::mutex mutex_;
    bool detached_ = false;
    int playoutStream_ = 0;
    int voiceId_ = 0; // in SyncGroups
    AudioLevel level_{4800};

    std::atomic<std::int64_t> framesReceived_{0};
    std::atomic<std::int64_t> framesDecoded_{0};
    // Streaming thread only.
    std::int64_t keyFrameAskedMs_ = -1;
    std::int64_t lastFrameMs_ = -1;      // the last coded frame arrived
    std::int64_t decodedAtLastFrame_ = 0;
    std::int64_t undecodedSinceMs_ = -1; // frames arrive and give no picture since
    bool keyFrame_ = false;              // the frame withinBound read decodes on its own
    bool damaged_ = false;               // a frame was lost or concealed since the last key frame
    bool overBound_ = false;             // dropping until a picture within the bound starts
    bool overBoundLogged_ = false;
};

} // namespace rtc
