#pragma once

// GStreamer pieces of the stand-in, also used by its tests' bare client: a
// GLib loop thread, test sources that feed a webrtcbin, and sinks that decode
// and count what a webrtcbin receives. Pulls in GStreamer headers.

#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include "tool-support/ToneMeter.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace srs {

// gst_init once per process.
void ensureGstInit();
// Loads the plugins a session uses and makes the process's DTLS certificate:
// a media server is up long before anyone joins, and its first answer should
// not carry that one-time cost.
void prepareMedia();

// A GLib main loop on a thread of its own; everything the stand-in does with
// GStreamer runs there.
class GlibLoopThread {
public:
    GlibLoopThread();
    ~GlibLoopThread();
    GlibLoopThread(const GlibLoopThread&) = delete;
    GlibLoopThread& operator=(const GlibLoopThread&) = delete;

    GMainContext* context() const { return context_; }
    // Runs `fn` on the loop thread (at once when called there).
    void invoke(std::function<void()> fn);
    // Runs `fn` on the loop thread after `ms`.
    void invokeLater(int ms, std::function<void()> fn);
    bool isLoopThread() const;

private:
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
};

// RTP caps for one codec ("H264", "VP8" or "OPUS") and payload type.
GstCaps* srsRtpCaps(const std::string& encodingName, int payloadType);

// The first codec of SDP media `media` this tool can send or decode, in the
// offer's order (H.264 with packetization-mode 1 first among H.264 entries);
// with `only`, the first of that encoding name.
struct SdpCodec {
    std::string encodingName; // empty when none fits
    int payloadType = 0;
};
SdpCodec srsPickCodec(const GstSDPMedia* media, const std::string& only = {});

struct TestSourceSpec {
    bool video = true;
    std::string encodingName = "H264";
    int payloadType = 96;
    int width = 640;
    int height = 360;
    int fps = 15;
    // Picks the pattern or the tone, so that members differ.
    unsigned seed = 0;
    // The video pattern instead of the seed's.
    std::string pattern;
    // Video bit rate in bit/s.
    int bitrate = 300000;
    // Draws the capture time into every picture (see surface/FrameStamp.h).
    bool stamp = false;
    // Counts the encoded video frames when set; must outlive the pipeline's run.
    std::atomic<long long>* framesSent = nullptr;
    // H.264: frames from one key frame to the next made unasked.
    unsigned keyFrameInterval = 30;
    // Leaves out the first encoded video frames, as a link that lost them.
    int dropFirstFrames = 0;
    // Counts the key frames asked of the encoder when set; must outlive the
    // pipeline's run.
    std::atomic<int>* keyFramesAsked = nullptr;
    // While it holds true, no encoded frame is sent, as a sender sends no
    // layer but its smallest while it shares its screen; must outlive the
    // pipeline's run.
    const std::atomic<bool>* silent = nullptr;
};

// A live test source, encoded and payloaded, linked to a new sink pad of
// `webrtc` whose transceiver prefers exactly this codec. Returns that
// transceiver (a new reference) or nullptr.
GstWebRTCRTPTransceiver* srsAddTestSource(GstElement* pipeline, GstElement* webrtc, const TestSourceSpec& spec,
                                          const std::string& msid = {});
// The elements of such a source in `pipeline`, source first, ending in RTP
// of `ssrc` (not yet following the pipeline's state); empty on failure.
std::vector<GstElement*> srsAddTestChain(GstElement* pipeline, const TestSourceSpec& spec, guint ssrc);
// The drawn pictures of a test pattern no source shows are kept a few seconds,
// for a member played again at once: this frees those unused that long, and
// says whether it freed any.
bool srsDropUnusedPictures();
// Frees every drawn test picture no source shows now.
void srsForgetUnusedPictures();
// Draws every picture of `pattern` at that size and rate now and keeps them
// while the handle lives: a play then shows them from its first frame, as a
// media server sends a stream it already has, with nothing drawn meanwhile.
// Null when they could not be drawn.
std::shared_ptr<const void> srsDrawPictures(const std::string& pattern, int width, int height, int fps);
// The RTP caps of `spec`'s codec and payload type with `ssrc`.
GstCaps* srsRtpCaps(const TestSourceSpec& spec, guint ssrc);
// Links `last`'s RTP to a new sink pad of `webrtc` whose transceiver prefers
// `rtpCaps`; that transceiver (a new reference) or nullptr.
GstWebRTCRTPTransceiver* srsLinkToWebrtc(GstElement* webrtc, GstElement* last, GstCaps* rtpCaps,
                                         const std::string& msid);

// What a counting sink saw of one received track.
struct TrackCounter {
    std::atomic<long long> packets{0};
    std::atomic<long long> bytes{0}; // of the RTP packets, headers included
    std::atomic<long long> frames{0};
    std::atomic<int> width{0};
    std::atomic<int> height{0};
    // Of a received audio track: what its decoded sound holds.
    ToneMeter tone;
    // Of a received video track: when its first frame came and when a key
    // frame was last asked for (monotonic ms, -1 before).
    std::atomic<long long> firstFrameMs{-1};
    std::atomic<long long> keyFrameAskedMs{-1};
    // Of a received video track: its newest decoded picture, small (read
    // again a few times a second), for a look at what arrived.
    struct SmallPicture {
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> rgb; // rows of red, green, blue
    };
    SmallPicture picture() const;
    void keepPicture(SmallPicture picture);
    std::atomic<long long> pictureMs{-1};

private:
    mutable std::mutex pictureMutex_;
    SmallPicture picture_;
};

// The small picture's width; its height keeps the picture's shape.
constexpr int kSmallPictureWidth = 96;

// Decodes the RTP of `srcPad` (a webrtcbin source pad) into a sink that
// counts packets and decoded frames and keeps the last video size. The
// counter must outlive the pipeline's run. Unknown codecs go to a plain sink.
bool srsAttachCountingSink(GstElement* pipeline, GstPad* srcPad, TrackCounter* counter);
// Feeds the decoded sound of `decoder` (an audio decoder's source pad) to
// the counter's tone meter.
void srsListenToDecodedSound(GstElement* decoder, TrackCounter* counter);

// Applies a session description to `webrtc` and waits for the result; an
// error text, empty on success. `type` is GST_WEBRTC_SDP_TYPE_OFFER or _ANSWER.
std::string srsSetDescription(GstElement* webrtc, bool local, GstWebRTCSDPType type, const std::string& sdp);
// Creates an offer or an answer and waits for it; empty text on failure.
std::string srsCreateDescription(GstElement* webrtc, bool offer, std::string* error = nullptr);
// Asks the ICE agent of `webrtc` to gather on `address` (libnice skips
// loopback interfaces by itself), not over TCP and without a router's port
// mapping.
void srsUseLocalAddress(GstElement* webrtc, const std::string& address);

} // namespace srs
