#pragma once

// Internal: the elements that carry one local track into webrtcbin.

#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif
#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include "webrtc/RtcTypes.h"
#include "webrtc/RtpParameters.h"
#include "webrtc/SdpText.h"
#include "webrtc/StatsAdapter.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace rtc {

class MediaStreamTrack;
class SessionAudioModule;
struct VideoFrame;
class VideoFrameBuffer;

// Key frames asked of the H.264 `encoder` (force-key-unit events on its
// source pad): served at once for two seconds of the stream from the first
// asked one, then at most once a second.
void serveAskedKeyFrames(GstElement* encoder);

class GstSendBranch : public std::enable_shared_from_this<GstSendBranch> {
public:
    // Builds the branch inside `pipeline` and links it to a new sink pad of
    // `webrtc`; nullptr when an element is missing.
    static std::shared_ptr<GstSendBranch> create(GstElement* pipeline, GstElement* webrtc,
                                                 std::shared_ptr<MediaStreamTrack> track,
                                                 const std::vector<std::string>& streamIds, VideoCodec codec,
                                                 int defaultVideoBitrateBps,
                                                 std::shared_ptr<SessionAudioModule> audioModule = nullptr);
    ~GstSendBranch();

    MediaType kind() const { return kind_; }
    GstWebRTCRTPTransceiver* transceiver() const { return transceiver_; }
    const std::string& padName() const { return padName_; }
    std::string encodingName() const
    {
        std::lock_guard lock(mutex_);
        return encodingName_;
    }
    int payloadType() const { return payloadType_.load(); }
    VideoCodec codec() const;

    // Chooses what to send from the codecs of the peer's media section and
    // lets media flow: from an offer our preferred codec when it is there,
    // else another one we have; from an answer the first one we have. The
    // payload type and the H.264 parameters follow the peer. False when the
    // section holds nothing we can send.
    bool settle(const std::vector<SdpText::Codec>& remote, bool remoteIsOffer);
    bool isSettled() const;

    std::shared_ptr<MediaStreamTrack> track() const;
    bool setTrack(std::shared_ptr<MediaStreamTrack> track);

    RtpParameters parameters() const;
    bool setParameters(const RtpParameters& parameters);

    // Stops taking media from the track's source. Idempotent.
    void detach();

    // Video: the next frame is encoded as a key frame, as when the peer
    // reports a lost picture. Nothing for audio.
    void requestKeyFrame();

    StreamStatsInfo statsInfo() const;

    // Every codec we handle for `kind`, `preferred` first, as an offer lists
    // them; `ssrc` 0 leaves it out (caller unrefs).
    static GstCaps* offerCaps(MediaType kind, VideoCodec preferred, std::uint32_t ssrc);

private:
    GstSendBranch() = default;
    void attachLocked();
    void detachLocked();
    void pushVideo(const VideoFrame& frame);
    // Under pushMutex_: whether the frame goes to the encoder now.
    bool admitVideoLocked(const VideoFrame& frame, std::chrono::steady_clock::time_point now);
    void pushAudio(const std::int16_t* samples, std::size_t frames);
    void applyParametersLocked();
    void applyMute(bool enabled);
    // Audio: takes the microphone's samples, or gives them up, so that a
    // disabled track (once its silent tail went) keeps no capture running.
    void holdCaptureLocked(bool hold);
    void enabledChanged(bool enabled);
    void releaseMutedCapture();
    bool makeVideoCoder(VideoCodec codec, GstElement*& encoder, GstElement*& payloader);
    void swapVideoCoderLocked(VideoCodec codec);
    void setAdvertised(GstCaps* caps);
    void releaseHold();
    static GstPadProbeReturn answerCapsQuery(GstPad* pad, GstPadProbeInfo* info, gpointer data);

    MediaType kind_ = MediaType::Audio;
    VideoCodec codec_ = VideoCodec::H264;
    std::string encodingName_;
    std::atomic<int> payloadType_{0};
    std::uint32_t ssrc_ = 0;
    GstElement* bin_ = nullptr;
    GstElement* appsrc_ = nullptr;
    GstElement* volume_ = nullptr;
    GstElement* scaleCaps_ = nullptr;
    GstElement* encoder_ = nullptr;
    GstElement* payloader_ = nullptr;
    GstElement* rtpCaps_ = nullptr;
    // The pad in front of the encoder, blocked until the codec is settled,
    // so that nothing of a codec the peer may refuse reaches the connection.
    GstPad* holdPad_ = nullptr;
    gulong holdProbe_ = 0;
    // What the branch offers to send: every codec until settled, then the one.
    std::mutex advertisedMutex_;
    GstCaps* advertised_ = nullptr;
    GstPad* webrtcPad_ = nullptr;
    GstWebRTCRTPTransceiver* transceiver_ = nullptr;
    std::string padName_;

    mutable std::mutex mutex_;
    std::shared_ptr<MediaStreamTrack> track_;
    std::shared_ptr<SessionAudioModule> audioModule_;
    int audioChannels_ = 1;
    int sourceSinkId_ = 0;
    int enabledListenerId_ = 0;
    bool attached_ = false;
    RtpParameters parameters_;
    int defaultBitrate_ = 0;

    // Video input state, touched by the pushing thread.
    std::mutex pushMutex_;
    GstCaps* inputCaps_ = nullptr;
    std::chrono::steady_clock::time_point lastPush_{};
    // Frames the rate cap lets through now (a token bucket).
    double frameTokens_ = 0;
    std::chrono::steady_clock::time_point tokensAt_{};
    // The picture last let through: the same pixels again are a still
    // picture.
    std::shared_ptr<const VideoFrameBuffer> lastPicture_;
    int encodedWidth_ = 0;
    int encodedHeight_ = 0;
    std::atomic<int> maxFps_{0};
    // The largest size sent (0: the source's own).
    std::atomic<int> maxWidth_{0};
    std::atomic<int> maxHeight_{0};
    std::atomic<bool> active_{true};

    // Audio of a disabled track: the samples still to send (muted) before
    // nothing more is encoded or sent.
    std::atomic<bool> audioEnabled_{true};
    std::atomic<std::int64_t> audioTailFrames_{0};
    // Where the next captured block starts, in the pipeline's running time
    // (capture thread; none until the first block stamped).
    std::uint64_t nextAudioPts_ = GST_CLOCK_TIME_NONE;
    std::atomic<bool> releaseQueued_{false};

    std::atomic<std::int64_t> framesEncoded_{0};
    std::atomic<std::int64_t> framesSent_{0};
};

} // namespace rtc
