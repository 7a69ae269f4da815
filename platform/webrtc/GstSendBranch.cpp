#include "webrtc/GstSendBranch.h"

#include "webrtc/AudioDeviceModule.h"
#include "webrtc/AudioSource.h"
#include "webrtc/AudioTrack.h"
#include "webrtc/SessionAudioModule.h"
#include "webrtc/EngineLog.h"
#include "webrtc/GstSupport.h"
#include "webrtc/VideoSource.h"
#include "webrtc/VideoTrack.h"

#include "runtime/SerialQueue.h"

#include <gst/app/gstappsrc.h>
#include <gst/video/video-event.h>

#include <algorithm>
#include <cstring>

namespace rtc {

namespace {

constexpr int kVideoPayloadType = 96;
// Silence sent after the audio track is disabled.
constexpr int kMutedTailMs = 400;
// How far captured audio's own time may fall behind the clock before it
// starts again from the clock: the capture buffers up to 200 ms. Ahead of
// the clock (a capture whose clock runs fast) it is never: webrtcbin holds
// every packet until its time, so a lead would be heard as delay. It then
// starts again a block behind the clock.
constexpr GstClockTime kAudioResync = 250 * GST_MSECOND;
constexpr GstClockTime kAudioBehind = 10 * GST_MSECOND;
// The encoder follows its input's times once they are this far from its
// own count (its default, 40 ms, would keep a lead that long).
constexpr guint64 kEncoderTolerance = 5 * GST_MSECOND;
constexpr int kAudioPayloadType = 111;

GstElement* make(const char* factory, const char* name = nullptr)
{
    GstElement* e = gst_element_factory_make(factory, name);
    if (!e)
        log(LogLevel::Error, std::string("missing media element ") + factory);
    return e;
}

bool rtpMarker(GstBuffer* buffer)
{
    guint8 header[2];
    return gst_buffer_extract(buffer, 0, header, 2) == 2 && (header[1] & 0x80) != 0;
}

GstPadProbeReturn countMarkers(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto* counter = static_cast<std::atomic<std::int64_t>*>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
        if (rtpMarker(GST_PAD_PROBE_INFO_BUFFER(info)))
            counter->fetch_add(1);
    } else if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
        const guint n = gst_buffer_list_length(list);
        for (guint i = 0; i < n; ++i) {
            if (rtpMarker(gst_buffer_list_get(list, i)))
                counter->fetch_add(1);
        }
    }
    return GST_PAD_PROBE_OK;
}

void addProbe(GstElement* element, const char* pad, GstPadProbeType type, GstPadProbeCallback cb, void* data)
{
    GstPad* p = gst_element_get_static_pad(element, pad);
    gst_pad_add_probe(p, type, cb, data, nullptr);
    gst_object_unref(p);
}

GstPadProbeReturn dropWhileInactive(GstPad*, GstPadProbeInfo*, gpointer data)
{
    return static_cast<std::atomic<bool>*>(data)->load() ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

// Frames between key frames that nobody asked for.
constexpr guint kKeyFrameInterval = 300;

// How long from the first asked key frame every ask is served at once: the
// members who start playing a newcomer's stream, and the media server, ask
// then, and a play whose ask was held waited a second for its first picture.
constexpr GstClockTime kAskedKeyFramesFreeFor = 2 * GST_SECOND;
// From then on, asks are served at most this often, so that those after a
// loss do not burst the rate.
constexpr GstClockTime kAskedKeyFrameGap = GST_SECOND;

struct AskedKeyFrames {
    GstElement* encoder = nullptr; // not referenced: it outlives its pad's probes
    std::atomic<bool> asked{false};
    GstClockTime firstPts = GST_CLOCK_TIME_NONE; // of the first asked key frame
};

GstPadProbeReturn holdAskedKeyFramesAfterAWhile(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto& state = *static_cast<AskedKeyFrames*>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_UPSTREAM) {
        if (gst_video_event_is_force_key_unit(GST_PAD_PROBE_INFO_EVENT(info)))
            state.asked = true;
        return GST_PAD_PROBE_OK;
    }
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer || !GST_BUFFER_PTS_IS_VALID(buffer))
        return GST_PAD_PROBE_OK;
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    if (state.firstPts == GST_CLOCK_TIME_NONE) {
        if (state.asked && !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT))
            state.firstPts = pts;
        return GST_PAD_PROBE_OK;
    }
    if (pts < state.firstPts + kAskedKeyFramesFreeFor)
        return GST_PAD_PROBE_OK;
    g_object_set(state.encoder, "min-force-key-unit-interval", guint64(kAskedKeyFrameGap), nullptr);
    return GST_PAD_PROBE_REMOVE;
}

} // namespace

void serveAskedKeyFrames(GstElement* encoder)
{
    g_object_set(encoder, "min-force-key-unit-interval", guint64(0), nullptr);
    GstPad* pad = gst_element_get_static_pad(encoder, "src");
    if (!pad)
        return;
    auto* state = new AskedKeyFrames();
    state->encoder = encoder;
    gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_EVENT_UPSTREAM | GST_PAD_PROBE_TYPE_BUFFER),
                      holdAskedKeyFramesAfterAWhile, state,
                      [](gpointer p) { delete static_cast<AskedKeyFrames*>(p); });
    gst_object_unref(pad);
}

namespace {

int evenClamp(int v)
{
    v = std::clamp(v, 16, 4096);
    return v & ~1;
}

// A still picture given again goes to the encoder at most this often.
constexpr std::chrono::seconds kStillPictureInterval{1};
// The rate cap lets this much of a second's frames through at once, so that
// jitter in the source's timing costs no frames.
constexpr double kRateBurstSeconds = 0.2;

std::size_t rowBytes(PixelFormat format, int width, int plane)
{
    const std::size_t half = std::size_t(width + 1) / 2;
    switch (format) {
    case PixelFormat::I420: return plane == 0 ? std::size_t(width) : half;
    case PixelFormat::NV12: return plane == 0 ? std::size_t(width) : half * 2;
    case PixelFormat::YUY2: return half * 4;
    default: return std::size_t(width) * 4;
    }
}

// Both pictures show the same pixels (the padding of their rows aside).
bool samePicture(const VideoFrameBuffer& a, const VideoFrameBuffer& b)
{
    if (&a == &b)
        return true;
    if (a.format() != b.format() || a.width() != b.width() || a.height() != b.height() ||
        a.planeCount() != b.planeCount())
        return false;
    for (int p = 0; p < a.planeCount(); ++p) {
        const std::uint8_t* x = a.plane(p);
        const std::uint8_t* y = b.plane(p);
        const int xs = a.stride(p);
        const int ys = b.stride(p);
        if (!x || !y || xs <= 0 || ys <= 0)
            return false;
        const std::size_t used = std::min({std::size_t(xs), std::size_t(ys), rowBytes(a.format(), a.width(), p)});
        const int rows = int(VideoFrameBuffer::planeSize(a.format(), a.height(), p, 1));
        if (xs == ys && used == std::size_t(xs)) {
            if (std::memcmp(x, y, std::size_t(rows) * used) != 0)
                return false;
            continue;
        }
        for (int r = 0; r < rows; ++r) {
            if (std::memcmp(x + std::size_t(r) * std::size_t(xs), y + std::size_t(r) * std::size_t(ys), used) != 0)
                return false;
        }
    }
    return true;
}

// A source larger than the size it is sent at by at most this share of each
// side (a camera's 360 lines against the encoder's 352) loses its edges
// instead of being scaled: no pass over every pixel for a few lines, and no
// blur.
constexpr double kCropShare = 0.03;

bool cropsTo(int sourceWidth, int sourceHeight, int width, int height)
{
    return (width < sourceWidth || height < sourceHeight) && width <= sourceWidth && height <= sourceHeight &&
           sourceWidth - width <= sourceWidth * kCropShare && sourceHeight - height <= sourceHeight * kCropShare;
}

// `buffer` (writable) read as its centre `width` x `height`, in the same
// memory: its video meta moved to that part, `info` to that size. The
// offsets are even, as the chroma of 4:2:0 and 4:2:2 pictures needs. A
// buffer whose meta a pool holds on to goes whole (and is scaled).
void cropToCentre(GstBuffer* buffer, GstVideoInfo& info, PixelFormat format, int width, int height)
{
    gpointer state = nullptr;
    while (GstMeta* meta = gst_buffer_iterate_meta_filtered(buffer, &state, GST_VIDEO_META_API_TYPE)) {
        if (GST_META_FLAG_IS_SET(meta, GST_META_FLAG_LOCKED))
            return;
    }
    while (GstVideoMeta* meta = gst_buffer_get_video_meta(buffer))
        gst_buffer_remove_meta(buffer, &meta->meta);
    const int left = (GST_VIDEO_INFO_WIDTH(&info) - width) / 2 & ~1;
    const int top = (GST_VIDEO_INFO_HEIGHT(&info) - height) / 2 & ~1;
    for (guint p = 0; p < GST_VIDEO_INFO_N_PLANES(&info); ++p) {
        info.offset[p] += VideoFrameBuffer::planeSize(format, top, int(p), GST_VIDEO_INFO_PLANE_STRIDE(&info, p)) +
                          rowBytes(format, left, int(p));
    }
    GST_VIDEO_INFO_WIDTH(&info) = width;
    GST_VIDEO_INFO_HEIGHT(&info) = height;
    gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_INFO_FORMAT(&info), guint(width),
                                   guint(height), GST_VIDEO_INFO_N_PLANES(&info), info.offset, info.stride);
}

// `width` x `height` made to fit `maxWidth` x `maxHeight` (0: no bound),
// never larger than it was, even, as encoders want it: a source within
// kCropShare of the bound is cut to it (640x360 for 640x352 is sent as
// 640x352), a larger one scaled with its aspect kept.
std::pair<int, int> fittedVideoSize(int width, int height, int maxWidth, int maxHeight)
{
    const auto even = [](double v) { return std::max(2, int(v + 1e-6) & ~1); };
    if (maxWidth <= 0 || maxHeight <= 0 || width <= 0 || height <= 0)
        return {even(width), even(height)};
    const int cutWidth = std::min(width, maxWidth);
    const int cutHeight = std::min(height, maxHeight);
    if (cropsTo(width, height, cutWidth, cutHeight))
        return {even(cutWidth), even(cutHeight)};
    const double scale = std::min({1.0, double(maxWidth) / width, double(maxHeight) / height});
    return {even(width * scale), even(height * scale)};
}

} // namespace

namespace {

constexpr int kSecondVideoPayloadType = 97;
constexpr const char* kDefaultProfileLevelId = "42e01f";

const char* sendEncodingName(VideoCodec codec)
{
    return codec == VideoCodec::VP8 ? "VP8" : "H264";
}

// One codec as RTP caps; the H.264 parameters only where the SDP needs them.
GstStructure* sendCodecStructure(MediaType kind, VideoCodec codec, int pt, const std::string& profileLevelId,
                                 const std::string& packetizationMode, std::uint32_t ssrc)
{
    GstStructure* s = nullptr;
    if (kind == MediaType::Audio) {
        s = gst_structure_new("application/x-rtp", "media", G_TYPE_STRING, "audio", "encoding-name", G_TYPE_STRING,
                              "OPUS", "payload", G_TYPE_INT, pt, "clock-rate", G_TYPE_INT, 48000, "encoding-params",
                              G_TYPE_STRING, "2", nullptr);
    } else {
        s = gst_structure_new("application/x-rtp", "media", G_TYPE_STRING, "video", "encoding-name", G_TYPE_STRING,
                              sendEncodingName(codec), "payload", G_TYPE_INT, pt, "clock-rate", G_TYPE_INT, 90000,
                              nullptr);
        if (codec == VideoCodec::H264) {
            gst_structure_set(s, "packetization-mode", G_TYPE_STRING,
                              packetizationMode.empty() ? "1" : packetizationMode.c_str(), nullptr);
            if (!profileLevelId.empty()) {
                gst_structure_set(s, "profile-level-id", G_TYPE_STRING, profileLevelId.c_str(),
                                  "level-asymmetry-allowed", G_TYPE_STRING, "1", nullptr);
            }
        }
    }
    if (ssrc)
        gst_structure_set(s, "ssrc", G_TYPE_UINT, guint(ssrc), nullptr);
    return s;
}

// The H.264 entry we can send: packetization mode 1, a baseline profile
// preferred (what the encoder makes), else any profile (its decoders take
// baseline too).
const SdpText::Codec* sendableH264(const std::vector<SdpText::Codec>& codecs)
{
    const SdpText::Codec* any = nullptr;
    for (const auto& c : codecs) {
        if (c.encoding != "H264" || c.parameter("packetization-mode") != "1")
            continue;
        const std::string plid = c.parameter("profile-level-id");
        if (plid.size() == 6 && (plid.rfind("42", 0) == 0))
            return &c;
        if (!any)
            any = &c;
    }
    return any;
}

const SdpText::Codec* sendableCodec(const std::vector<SdpText::Codec>& codecs, VideoCodec codec)
{
    if (codec == VideoCodec::H264)
        return sendableH264(codecs);
    for (const auto& c : codecs) {
        if (c.encoding == "VP8")
            return &c;
    }
    return nullptr;
}

} // namespace

GstCaps* GstSendBranch::offerCaps(MediaType kind, VideoCodec preferred, std::uint32_t ssrc)
{
    GstCaps* caps = gst_caps_new_empty();
    if (kind == MediaType::Audio) {
        gst_caps_append_structure(caps, sendCodecStructure(kind, VideoCodec::H264, kAudioPayloadType, {}, {}, ssrc));
        return caps;
    }
    const VideoCodec other = preferred == VideoCodec::VP8 ? VideoCodec::H264 : VideoCodec::VP8;
    gst_caps_append_structure(
        caps, sendCodecStructure(kind, preferred, kVideoPayloadType, kDefaultProfileLevelId, "1", ssrc));
    gst_caps_append_structure(
        caps, sendCodecStructure(kind, other, kSecondVideoPayloadType, kDefaultProfileLevelId, "1", ssrc));
    return caps;
}

bool GstSendBranch::makeVideoCoder(VideoCodec codec, GstElement*& encoder, GstElement*& payloader)
{
    encoder = make(codec == VideoCodec::VP8 ? "vp8enc" : "openh264enc");
    payloader = make(codec == VideoCodec::VP8 ? "rtpvp8pay" : "rtph264pay");
    if (!encoder || !payloader) {
        for (GstElement* e : {encoder, payloader}) {
            if (e)
                gst_object_unref(gst_object_ref_sink(e));
        }
        encoder = payloader = nullptr;
        return false;
    }
    int bitrate = defaultBitrate_;
    if (!parameters_.encodings.empty() && parameters_.encodings.front().maxBitrateBps &&
        *parameters_.encodings.front().maxBitrateBps > 0)
        bitrate = std::clamp(*parameters_.encodings.front().maxBitrateBps, 10000, 20'000'000);
    if (codec == VideoCodec::VP8) {
        gst_util_set_object_arg(G_OBJECT(encoder), "end-usage", "cbr");
        gst_util_set_object_arg(G_OBJECT(encoder), "error-resilient", "partitions");
        g_object_set(encoder, "deadline", gint64(1), "cpu-used", 8, "lag-in-frames", 0, "keyframe-max-dist", 90,
                     "target-bitrate", bitrate, nullptr);
    } else {
        gst_util_set_object_arg(G_OBJECT(encoder), "complexity", "low");
        // Rate control holds the target with the whole quantizer range named
        // (left at its default the encoder stops short of the coarse end, at
        // twice the target on hard content). Every frame is encoded: skipping
        // frames to make room lost a sixth of them at 360p and half at 720p.
        // Key frames, the largest bursts, come neither with every large motion
        // nor often on their own; those receivers ask for are served as
        // serveAskedKeyFrames says.
        gst_util_set_object_arg(G_OBJECT(encoder), "rate-control", "bitrate");
        g_object_set(encoder, "enable-frame-skip", FALSE, "scene-change-detection", FALSE, "qp-min", 10u, "qp-max",
                     51u, "gop-size", kKeyFrameInterval, "bitrate", guint(bitrate), nullptr);
        g_object_set(payloader, "config-interval", -1, nullptr);
        gst_util_set_object_arg(G_OBJECT(payloader), "aggregate-mode", "zero-latency");
        serveAskedKeyFrames(encoder);
    }
    g_object_set(payloader, "pt", guint(payloadType_.load()), "mtu", 1200u, nullptr);
    if (ssrc_)
        g_object_set(payloader, "ssrc", guint(ssrc_), nullptr);
    // Frames taken before the branch was switched off (waiting for the codec
    // to settle) are not encoded either: an inactive branch sends nothing.
    addProbe(encoder, "sink", GST_PAD_PROBE_TYPE_BUFFER, dropWhileInactive, &active_);
    addProbe(encoder, "src", GST_PAD_PROBE_TYPE_BUFFER, gst::countBuffers, &framesEncoded_);
    addProbe(payloader, "src", GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
             countMarkers, &framesSent_);
    return true;
}

std::shared_ptr<GstSendBranch> GstSendBranch::create(GstElement* pipeline, GstElement* webrtc,
                                                     std::shared_ptr<MediaStreamTrack> track,
                                                     const std::vector<std::string>& streamIds, VideoCodec codec,
                                                     int defaultVideoBitrateBps,
                                                     std::shared_ptr<SessionAudioModule> audioModule)
{
    if (!track || track->isRemote())
        return nullptr;
    std::shared_ptr<GstSendBranch> b(new GstSendBranch());
    b->kind_ = track->kind();
    b->audioModule_ = std::move(audioModule);
    b->codec_ = codec;
    b->track_ = track;
    b->ssrc_ = g_random_int_range(1, G_MAXINT32);
    b->bin_ = gst_bin_new(nullptr);
    b->appsrc_ = make("appsrc");
    std::vector<GstElement*> chain;
    GstElement* beforeEncoder = nullptr;
    if (b->kind_ == MediaType::Audio) {
        b->encodingName_ = "OPUS";
        b->payloadType_ = kAudioPayloadType;
        b->defaultBitrate_ = 32000;
        b->volume_ = make("volume");
        GstElement* convert = make("audioconvert");
        b->encoder_ = make("opusenc");
        b->payloader_ = make("rtpopuspay");
        if (!b->appsrc_ || !b->volume_ || !convert || !b->encoder_ || !b->payloader_)
            return nullptr;
        // A session module captures stereo, the shared one mono.
        b->audioChannels_ = b->audioModule_ ? SessionAudioModule::kChannels : AudioDeviceModule::kChannels;
        GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT,
                                            AudioDeviceModule::kSampleRate, "channels", G_TYPE_INT, b->audioChannels_,
                                            "layout", G_TYPE_STRING, "interleaved", nullptr);
        g_object_set(b->appsrc_, "caps", caps, nullptr);
        gst_caps_unref(caps);
        g_object_set(b->encoder_, "bitrate", b->defaultBitrate_, nullptr);
        g_object_set(b->encoder_, "tolerance", gint64(kEncoderTolerance), nullptr);
        g_object_set(b->payloader_, "pt", guint(b->payloadType_.load()), "mtu", 1200u, "ssrc", guint(b->ssrc_), nullptr);
        // While held, the oldest samples go first.
        gst_util_set_object_arg(G_OBJECT(b->appsrc_), "leaky-type", "downstream");
        chain = {b->appsrc_, b->volume_, convert, b->encoder_, b->payloader_};
        beforeEncoder = convert;
    } else {
        b->defaultBitrate_ = defaultVideoBitrateBps;
        b->payloadType_ = kVideoPayloadType;
        // Its streaming thread converts, scales, encodes and sends: named so
        // that a profile or a benchmark finds it ("videosend:src").
        GstElement* queue = make("queue", "videosend");
        GstElement* convert = make("videoconvert");
        GstElement* scale = make("videoscale");
        b->scaleCaps_ = make("capsfilter");
        b->encodingName_ = sendEncodingName(codec);
        if (!b->appsrc_ || !queue || !convert || !scale || !b->scaleCaps_ ||
            !b->makeVideoCoder(codec, b->encoder_, b->payloader_))
            return nullptr;
        g_object_set(queue, "leaky", 2, "max-size-buffers", 2u, "max-size-bytes", 0u, "max-size-time", guint64(0), nullptr);
        GstCaps* caps = gst_caps_from_string("video/x-raw,format=I420,pixel-aspect-ratio=1/1");
        g_object_set(b->scaleCaps_, "caps", caps, nullptr);
        gst_caps_unref(caps);
        chain = {b->appsrc_, queue, convert, scale, b->scaleCaps_, b->encoder_, b->payloader_};
        beforeEncoder = b->scaleCaps_;
    }
    // Frames are stamped here, by this pipeline's clock (see pushVideo).
    g_object_set(b->appsrc_, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, "block", FALSE,
                 "max-bytes", guint64(b->kind_ == MediaType::Video ? 16 * 1024 * 1024 : 96000), nullptr);
    b->rtpCaps_ = make("capsfilter");
    // Our own SSRC, in the caps too, so that the SDP announces the SSRC the
    // payloader really uses (the peer maps bundled streams by it).
    GstCaps* rtpCaps = gst_caps_new_full(
        sendCodecStructure(b->kind_, codec, b->payloadType_, {}, "1", b->ssrc_), nullptr);
    g_object_set(b->rtpCaps_, "caps", rtpCaps, nullptr);
    gst_caps_unref(rtpCaps);
    chain.push_back(b->rtpCaps_);
    for (GstElement* e : chain)
        gst_bin_add(GST_BIN(b->bin_), e);
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
        if (!gst_element_link(chain[i], chain[i + 1])) {
            log(LogLevel::Error, "send branch could not be linked");
            gst_object_unref(b->bin_);
            b->bin_ = nullptr;
            return nullptr;
        }
    }
    b->holdPad_ = gst_element_get_static_pad(beforeEncoder, "src");
    b->holdProbe_ = gst_pad_add_probe(b->holdPad_, GST_PAD_PROBE_TYPE_BLOCK_DOWNSTREAM,
                                      [](GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_OK; }, nullptr,
                                      nullptr);
    GstPad* lastSrc = gst_element_get_static_pad(chain.back(), "src");
    GstPad* ghostPad = gst_ghost_pad_new("src", lastSrc);
    gst_object_unref(lastSrc);
    // webrtcbin asks what we can send when it writes the SDP; the encoder in
    // place is only one of the codecs we may end up sending.
    gst_pad_add_probe(ghostPad, GST_PAD_PROBE_TYPE_QUERY_UPSTREAM, answerCapsQuery, b.get(), nullptr);
    gst_element_add_pad(b->bin_, ghostPad);
    // Keep our own references to the elements we touch later.
    for (GstElement* e : {b->appsrc_, b->volume_, b->scaleCaps_, b->encoder_, b->payloader_, b->rtpCaps_}) {
        if (e)
            gst_object_ref(e);
    }
    gst_object_ref(b->bin_);
    gst_bin_add(GST_BIN(pipeline), b->bin_);

    b->webrtcPad_ = gst_element_request_pad_simple(webrtc, "sink_%u");
    if (!b->webrtcPad_)
        return nullptr;
    b->padName_ = GST_PAD_NAME(b->webrtcPad_);
    if (!streamIds.empty() && g_object_class_find_property(G_OBJECT_GET_CLASS(b->webrtcPad_), "msid"))
        g_object_set(b->webrtcPad_, "msid", streamIds.front().c_str(), nullptr);
    g_object_get(b->webrtcPad_, "transceiver", &b->transceiver_, nullptr);
    // The SDP names the track after the transceiver: give it the track's id.
    if (b->transceiver_ && !track->trackId().empty()) {
        // Renamed in place: webrtcbin has already parented it, which
        // gst_object_set_name refuses; nothing looks transceivers up by name.
        GstObject* object = GST_OBJECT(b->transceiver_);
        GST_OBJECT_LOCK(object);
        g_free(object->name);
        object->name = g_strdup(track->trackId().c_str());
        GST_OBJECT_UNLOCK(object);
    }
    GstCaps* offered = offerCaps(b->kind_, codec, b->ssrc_);
    b->setAdvertised(offered);
    gst_caps_unref(offered);
    GstPad* ghost = gst_element_get_static_pad(b->bin_, "src");
    const GstPadLinkReturn link = gst_pad_link(ghost, b->webrtcPad_);
    gst_object_unref(ghost);
    if (link != GST_PAD_LINK_OK) {
        log(LogLevel::Error, "send branch could not reach the connection");
        return nullptr;
    }
    gst_element_sync_state_with_parent(b->bin_);

    std::lock_guard lock(b->mutex_);
    b->parameters_.encodings.resize(1);
    b->attachLocked();
    return b;
}

GstPadProbeReturn GstSendBranch::answerCapsQuery(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
    if (GST_QUERY_TYPE(query) != GST_QUERY_CAPS)
        return GST_PAD_PROBE_OK;
    auto* self = static_cast<GstSendBranch*>(data);
    GstCaps* caps = nullptr;
    {
        std::lock_guard lock(self->advertisedMutex_);
        if (self->advertised_)
            caps = gst_caps_ref(self->advertised_);
    }
    if (!caps)
        return GST_PAD_PROBE_OK;
    GstCaps* filter = nullptr;
    gst_query_parse_caps(query, &filter);
    if (filter) {
        GstCaps* both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(caps);
        caps = both;
    }
    gst_query_set_caps_result(query, caps);
    gst_caps_unref(caps);
    return GST_PAD_PROBE_HANDLED;
}

void GstSendBranch::setAdvertised(GstCaps* caps)
{
    {
        std::lock_guard lock(advertisedMutex_);
        gst_caps_replace(&advertised_, caps);
    }
    if (transceiver_)
        g_object_set(transceiver_, "codec-preferences", caps, nullptr);
}

VideoCodec GstSendBranch::codec() const
{
    std::lock_guard lock(mutex_);
    return codec_;
}

bool GstSendBranch::isSettled() const
{
    std::lock_guard lock(mutex_);
    return holdProbe_ == 0;
}

void GstSendBranch::releaseHold()
{
    // Called with mutex_ held.
    if (holdProbe_ && holdPad_)
        gst_pad_remove_probe(holdPad_, holdProbe_);
    holdProbe_ = 0;
}

void GstSendBranch::swapVideoCoderLocked(VideoCodec codec)
{
    // Only while held: nothing has passed the encoder yet.
    GstElement* encoder = nullptr;
    GstElement* payloader = nullptr;
    if (!makeVideoCoder(codec, encoder, payloader))
        return;
    for (GstElement* old : {encoder_, payloader_}) {
        gst_element_set_locked_state(old, TRUE);
        gst_element_set_state(old, GST_STATE_NULL);
    }
    gst_element_unlink_many(scaleCaps_, encoder_, payloader_, rtpCaps_, nullptr);
    gst_bin_remove_many(GST_BIN(bin_), encoder_, payloader_, nullptr);
    gst_object_unref(encoder_);
    gst_object_unref(payloader_);
    encoder_ = GST_ELEMENT(gst_object_ref(encoder));
    payloader_ = GST_ELEMENT(gst_object_ref(payloader));
    gst_bin_add_many(GST_BIN(bin_), encoder_, payloader_, nullptr);
    // Caps are settled when media flows; the connection's pad only knows
    // them once the description is applied.
    bool linked = true;
    for (auto [from, to] : {std::pair{scaleCaps_, encoder_}, std::pair{encoder_, payloader_},
                            std::pair{payloader_, rtpCaps_}}) {
        linked = linked && gst_element_link_pads_full(from, "src", to, "sink", GST_PAD_LINK_CHECK_NOTHING);
    }
    if (!linked)
        log(LogLevel::Error, "send branch could not take the new codec");
    gst_element_sync_state_with_parent(payloader_);
    gst_element_sync_state_with_parent(encoder_);
    codec_ = codec;
    encodingName_ = sendEncodingName(codec);
}

void GstSendBranch::requestKeyFrame()
{
    if (kind_ != MediaType::Video)
        return;
    GstElement* encoder = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (encoder_)
            encoder = GST_ELEMENT(gst_object_ref(encoder_));
    }
    if (!encoder)
        return;
    if (GstPad* pad = gst_element_get_static_pad(encoder, "src")) {
        gst_pad_send_event(pad, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
        gst_object_unref(pad);
    }
    gst_object_unref(encoder);
}

bool GstSendBranch::settle(const std::vector<SdpText::Codec>& remote, bool remoteIsOffer)
{
    std::lock_guard lock(mutex_);
    const SdpText::Codec* chosen = nullptr;
    VideoCodec codec = codec_;
    if (kind_ == MediaType::Audio) {
        for (const auto& c : remote) {
            if (c.encoding == "OPUS") {
                chosen = &c;
                break;
            }
        }
    } else if (remoteIsOffer) {
        const VideoCodec other = codec_ == VideoCodec::VP8 ? VideoCodec::H264 : VideoCodec::VP8;
        chosen = sendableCodec(remote, codec_);
        if (!chosen && (chosen = sendableCodec(remote, other)))
            codec = other;
    } else {
        for (const auto& c : remote) {
            const auto h264 = std::vector<SdpText::Codec>{c};
            if (c.encoding == "VP8" || (c.encoding == "H264" && sendableH264(h264))) {
                chosen = &c;
                codec = c.encoding == "VP8" ? VideoCodec::VP8 : VideoCodec::H264;
                break;
            }
        }
    }
    if (!chosen) {
        log(LogLevel::Warning, std::string("the peer takes no codec we can send on ") + padName_);
        return false;
    }
    const int pt = chosen->payloadType;
    payloadType_ = pt;
    const std::string plid = chosen->parameter("profile-level-id");
    const std::string mode = chosen->parameter("packetization-mode");
    GstCaps* rtpCaps = gst_caps_new_full(sendCodecStructure(kind_, codec, pt, {}, mode, ssrc_), nullptr);
    g_object_set(rtpCaps_, "caps", rtpCaps, nullptr);
    gst_caps_unref(rtpCaps);
    if (kind_ == MediaType::Video && codec != codec_)
        swapVideoCoderLocked(codec);
    g_object_set(payloader_, "pt", guint(pt), nullptr);
    GstCaps* advertised = gst_caps_new_full(
        sendCodecStructure(kind_, codec, pt, plid.empty() && codec == VideoCodec::H264 ? kDefaultProfileLevelId : plid,
                           mode, ssrc_),
        nullptr);
    setAdvertised(advertised);
    gst_caps_unref(advertised);
    releaseHold();
    log(LogLevel::Info, "sending " + encodingName_ + " with payload type " + std::to_string(pt) + " on " + padName_);
    return true;
}

GstSendBranch::~GstSendBranch()
{
    detach();
    if (inputCaps_)
        gst_caps_unref(inputCaps_);
    for (GstElement* e : {appsrc_, volume_, scaleCaps_, encoder_, payloader_, rtpCaps_, bin_}) {
        if (e)
            gst_object_unref(e);
    }
    if (webrtcPad_)
        gst_object_unref(webrtcPad_);
    if (holdPad_)
        gst_object_unref(holdPad_);
    if (advertised_)
        gst_caps_unref(advertised_);
    if (transceiver_)
        gst_object_unref(transceiver_);
}

void GstSendBranch::attachLocked()
{
    if (attached_ || !track_)
        return;
    attached_ = true;
    std::weak_ptr<GstSendBranch> weak = weak_from_this();
    if (kind_ == MediaType::Video) {
        auto video = std::static_pointer_cast<VideoTrack>(track_);
        if (video->source()) {
            sourceSinkId_ = video->source()->addSink([weak](const VideoFrame& frame) {
                if (auto self = weak.lock())
                    self->pushVideo(frame);
            });
        }
    } else {
        holdCaptureLocked(track_->isEnabled());
    }
    enabledListenerId_ = track_->addEnabledListener([weak](bool enabled) {
        if (auto self = weak.lock())
            self->enabledChanged(enabled);
    });
    applyMute(track_->isEnabled());
}

void GstSendBranch::holdCaptureLocked(bool hold)
{
    if (hold == (sourceSinkId_ != 0) || !track_)
        return;
    if (!hold) {
        if (audioModule_)
            audioModule_->removeCaptureSink(sourceSinkId_);
        else
            AudioDeviceModule::shared().removeCaptureSink(sourceSinkId_);
        sourceSinkId_ = 0;
        return;
    }
    auto audio = std::static_pointer_cast<AudioTrack>(track_);
    const bool processing = audio->source() && audio->source()->voiceProcessing();
    std::weak_ptr<GstSendBranch> weak = weak_from_this();
    auto push = [weak](const std::int16_t* samples, std::size_t frames) {
        if (auto self = weak.lock())
            self->pushAudio(samples, frames);
    };
    sourceSinkId_ = audioModule_ ? audioModule_->addCaptureSink(push)
                                 : AudioDeviceModule::shared().addCaptureSink(processing, push);
}

void GstSendBranch::enabledChanged(bool enabled)
{
    std::lock_guard lock(mutex_);
    if (!attached_)
        return;
    applyMute(enabled);
    // A disabled track lets go once its tail is sent (pushAudio).
    if (enabled && kind_ == MediaType::Audio)
        holdCaptureLocked(true);
}

void GstSendBranch::releaseMutedCapture()
{
    std::lock_guard lock(mutex_);
    releaseQueued_ = false;
    if (attached_ && kind_ == MediaType::Audio && !audioEnabled_.load() && audioTailFrames_.load() <= 0)
        holdCaptureLocked(false);
}

void GstSendBranch::detachLocked()
{
    if (!attached_)
        return;
    attached_ = false;
    if (track_ && kind_ == MediaType::Video) {
        auto video = std::static_pointer_cast<VideoTrack>(track_);
        if (video->source() && sourceSinkId_)
            video->source()->removeSink(sourceSinkId_);
    } else {
        holdCaptureLocked(false);
    }
    sourceSinkId_ = 0;
    if (track_ && enabledListenerId_)
        track_->removeEnabledListener(enabledListenerId_);
    enabledListenerId_ = 0;
}

void GstSendBranch::detach()
{
    std::lock_guard lock(mutex_);
    detachLocked();
}

std::shared_ptr<MediaStreamTrack> GstSendBranch::track() const
{
    std::lock_guard lock(mutex_);
    return track_;
}

bool GstSendBranch::setTrack(std::shared_ptr<MediaStreamTrack> track)
{
    if (track && (track->kind() != kind_ || track->isRemote()))
        return false;
    std::lock_guard lock(mutex_);
    const bool wasAttached = attached_ || !track_;
    detachLocked();
    track_ = std::move(track);
    if (wasAttached)
        attachLocked();
    return true;
}

void GstSendBranch::applyMute(bool enabled)
{
    if (kind_ == MediaType::Audio && volume_) {
        g_object_set(volume_, "mute", enabled ? FALSE : TRUE, nullptr);
        // A disabled track sends a short silence, so that the far end's level
        // falls to zero, and then nothing until it is enabled again.
        if (!enabled && audioEnabled_.load())
            audioTailFrames_ = std::int64_t(AudioDeviceModule::kSampleRate) * kMutedTailMs / 1000;
        audioEnabled_ = enabled;
    }
    // A disabled video track sends nothing; frames are dropped in pushVideo.
}

void GstSendBranch::pushAudio(const std::int16_t* samples, std::size_t frames)
{
    if (!audioEnabled_.load()) {
        if (audioTailFrames_.load() <= 0) {
            // The tail went: the capture stops unless another track takes it
            // (off the capture's own thread, which it would stop).
            if (!releaseQueued_.exchange(true)) {
                std::weak_ptr<GstSendBranch> weak = weak_from_this();
                if (!gst::teardownQueue().async([weak] {
                        if (auto self = weak.lock())
                            self->releaseMutedCapture();
                    }))
                    releaseQueued_ = false;
            }
            return;
        }
        audioTailFrames_ -= std::int64_t(frames);
    }
    GstBuffer* buf = gst_buffer_new_memdup(samples, frames * 2 * std::size_t(audioChannels_));
    const GstClockTime duration = gst_util_uint64_scale(frames, GST_SECOND, AudioDeviceModule::kSampleRate);
    GST_BUFFER_DURATION(buf) = duration;
    // Stamped by the samples' count, not by their arrival: a capture held up
    // by a busy machine hands several blocks at once, which must follow each
    // other as they were said. A gap larger than the capture's buffer (a
    // capture started anew), or any lead, starts again from the clock.
    // Before the pipeline has a clock the source stamps by arrival.
    if (GstClock* clock = gst_element_get_clock(appsrc_)) {
        const GstClockTime now = gst_clock_get_time(clock) - gst_element_get_base_time(appsrc_);
        gst_object_unref(clock);
        GstClockTime pts = nextAudioPts_;
        if (!GST_CLOCK_TIME_IS_VALID(pts) || pts + kAudioResync < now)
            pts = now;
        else if (pts > now)
            pts = now > kAudioBehind ? now - kAudioBehind : 0;
        GST_BUFFER_PTS(buf) = pts;
        GST_BUFFER_DTS(buf) = pts;
        nextAudioPts_ = pts + duration;
    }
    gst_app_src_push_buffer(GST_APP_SRC(appsrc_), buf);
}

bool GstSendBranch::admitVideoLocked(const VideoFrame& frame, std::chrono::steady_clock::time_point now)
{
    // A picture whose pixels equal the last one sent carries no change (a
    // source handing on a still picture again, or grabbing one unchanged):
    // it goes at most once a keep-alive interval, since the receiver has it
    // already and encoding it again only costs.
    const bool same = frame.buffer && lastPicture_ && samePicture(*frame.buffer, *lastPicture_);
    if (same && now - lastPush_ < kStillPictureInterval)
        return false;
    const int fps = maxFps_.load();
    if (fps <= 0) {
        lastPicture_ = frame.buffer;
        return true;
    }
    // The average rate is capped, not the gap between two frames: a frame
    // that comes early after a late one still goes.
    const double burst = std::max(2.0, fps * kRateBurstSeconds);
    if (tokensAt_.time_since_epoch().count() == 0) {
        frameTokens_ = burst;
    } else {
        const double elapsed = std::chrono::duration<double>(now - tokensAt_).count();
        frameTokens_ = std::min(burst, frameTokens_ + std::max(0.0, elapsed) * fps);
    }
    tokensAt_ = now;
    if (frameTokens_ < 1.0)
        return false;
    frameTokens_ -= 1.0;
    lastPicture_ = frame.buffer;
    return true;
}

void GstSendBranch::pushVideo(const VideoFrame& frame)
{
    {
        std::shared_ptr<MediaStreamTrack> t;
        {
            std::lock_guard lock(mutex_);
            t = track_;
        }
        if (!t || !t->isEnabled() || !active_.load())
            return;
    }
    std::lock_guard lock(pushMutex_);
    const auto now = std::chrono::steady_clock::now();
    if (!admitVideoLocked(frame, now))
        return;
    const int fps = maxFps_.load();
    GstVideoInfo info;
    GstBuffer* buffer = gst::bufferForFrame(frame, info);
    if (!buffer)
        return;
    // The encoded size: the source's, made smaller to fit the largest size
    // asked for, never larger.
    const auto [width, height] =
        fittedVideoSize(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info), maxWidth_.load(), maxHeight_.load());
    // A frame made by another pipeline carries that pipeline's times, which
    // mean nothing here and make the encoder wait: appsrc stamps it afresh.
    buffer = gst_buffer_make_writable(buffer);
    GST_BUFFER_PTS(buffer) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(buffer) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_OFFSET(buffer) = GST_BUFFER_OFFSET_NONE;
    GST_BUFFER_OFFSET_END(buffer) = GST_BUFFER_OFFSET_NONE;
    if (cropsTo(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info), width, height))
        cropToCentre(buffer, info, frame.buffer->format(), width, height);
    GST_VIDEO_INFO_FPS_N(&info) = fps > 0 ? fps : 30;
    GST_VIDEO_INFO_FPS_D(&info) = 1;
    GstCaps* caps = gst_video_info_to_caps(&info);
    if (!inputCaps_ || !gst_caps_is_equal(caps, inputCaps_)) {
        gst_app_src_set_caps(GST_APP_SRC(appsrc_), caps);
        if (inputCaps_)
            gst_caps_unref(inputCaps_);
        inputCaps_ = gst_caps_ref(caps);
    }
    gst_caps_unref(caps);
    if (width != encodedWidth_ || height != encodedHeight_) {
        encodedWidth_ = width;
        encodedHeight_ = height;
        GstCaps* scaled = gst_caps_from_string("video/x-raw,format=I420,pixel-aspect-ratio=1/1");
        gst_caps_set_simple(scaled, "width", G_TYPE_INT, width, "height", G_TYPE_INT, height, nullptr);
        g_object_set(scaleCaps_, "caps", scaled, nullptr);
        gst_caps_unref(scaled);
    }
    lastPush_ = now;
    gst_app_src_push_buffer(GST_APP_SRC(appsrc_), buffer);
}

RtpParameters GstSendBranch::parameters() const
{
    std::lock_guard lock(mutex_);
    return parameters_;
}

bool GstSendBranch::setParameters(const RtpParameters& parameters)
{
    if (parameters.encodings.size() != 1)
        return false;
    std::lock_guard lock(mutex_);
    parameters_ = parameters;
    applyParametersLocked();
    return true;
}

void GstSendBranch::applyParametersLocked()
{
    const RtpEncodingParameters& e = parameters_.encodings.front();
    active_ = e.active;
    if (e.maxBitrateBps && *e.maxBitrateBps > 0) {
        if (kind_ == MediaType::Audio) {
            g_object_set(encoder_, "bitrate", std::clamp(*e.maxBitrateBps, 4000, 650000), nullptr);
        } else if (codec_ == VideoCodec::VP8) {
            g_object_set(encoder_, "target-bitrate", std::clamp(*e.maxBitrateBps, 10000, 20'000'000), nullptr);
        } else {
            g_object_set(encoder_, "bitrate", guint(std::clamp(*e.maxBitrateBps, 10000, 20'000'000)), nullptr);
        }
    }
    if (kind_ != MediaType::Video)
        return;
    // No rate, or 0: no cap (the capture's own pacing).
    maxFps_ = e.fps && *e.fps > 0 ? std::min(*e.fps, 60) : 0;
    // The size is the most sent; the next frame picks it up (pushVideo).
    const bool sized = e.width && e.height && *e.width > 0 && *e.height > 0;
    maxWidth_ = sized ? evenClamp(*e.width) : 0;
    maxHeight_ = sized ? evenClamp(*e.height) : 0;
}

StreamStatsInfo GstSendBranch::statsInfo() const
{
    StreamStatsInfo s;
    s.outbound = true;
    s.kind = kind_;
    s.padName = padName_;
    s.ssrc = ssrc_;
    s.payloadType = payloadType_.load();
    if (kind_ == MediaType::Audio) {
        s.mimeType = "audio/opus";
        s.clockRate = 48000;
        s.channels = 2;
        return s;
    }
    GstElement* encoder = nullptr;
    {
        std::lock_guard lock(mutex_);
        s.mimeType = codec_ == VideoCodec::VP8 ? "video/VP8" : "video/H264";
        encoder = GST_ELEMENT(gst_object_ref(encoder_));
    }
    s.clockRate = 90000;
    s.framesEncoded = framesEncoded_.load();
    s.framesSent = framesSent_.load();
    GstPad* pad = gst_element_get_static_pad(encoder, "sink");
    gst_object_unref(encoder);
    if (pad) {
        if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
            const GstStructure* st = gst_caps_get_structure(caps, 0);
            gst_structure_get_int(st, "width", &s.frameWidth);
            gst_structure_get_int(st, "height", &s.frameHeight);
            gst_caps_unref(caps);
        }
        gst_object_unref(pad);
    }
    return s;
}

} // namespace rtc
