#include "webrtc/GstSendBranch.h"

#include "webrtc/AudioDeviceModule.h"
#include "webrtc/AudioSource.h"
#include "webrtc/AudioTrack.h"
#include "webrtc/EngineLog.h"
#include "webrtc/GstSupport.h"
#include "webrtc/VideoSource.h"
#include "webrtc/VideoTrack.h"

#include <gst/app/gstappsrc.h>

#include <algorithm>

namespace rtc {

namespace {

constexpr int kVideoPayloadType = 96;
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

GstPadProbeReturn countBuffers(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto* counter = static_cast<std::atomic<std::int64_t>*>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER)
        counter->fetch_add(1);
    return GST_PAD_PROBE_OK;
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

int evenClamp(int v)
{
    v = std::clamp(v, 16, 4096);
    return v & ~1;
}

} // namespace

GstCaps* GstSendBranch::codecCaps(MediaType kind, VideoCodec codec, int payloadType, bool receiveOnly)
{
    if (kind == MediaType::Audio) {
        return gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "audio", "encoding-name", G_TYPE_STRING,
                                   "OPUS", "payload", G_TYPE_INT, payloadType ? payloadType : kAudioPayloadType,
                                   "clock-rate", G_TYPE_INT, 48000, "encoding-params", G_TYPE_STRING, "2", nullptr);
    }
    const int pt = payloadType ? payloadType : kVideoPayloadType;
    if (codec == VideoCodec::VP8) {
        return gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "video", "encoding-name", G_TYPE_STRING,
                                   "VP8", "payload", G_TYPE_INT, pt, "clock-rate", G_TYPE_INT, 90000, nullptr);
    }
    GstCaps* caps = gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "video", "encoding-name",
                                        G_TYPE_STRING, "H264", "payload", G_TYPE_INT, pt, "clock-rate", G_TYPE_INT, 90000,
                                        "packetization-mode", G_TYPE_STRING, "1", nullptr);
    if (receiveOnly) {
        gst_caps_set_simple(caps, "profile-level-id", G_TYPE_STRING, "42e01f", "level-asymmetry-allowed", G_TYPE_STRING,
                            "1", nullptr);
    }
    return caps;
}

std::shared_ptr<GstSendBranch> GstSendBranch::create(GstElement* pipeline, GstElement* webrtc,
                                                     std::shared_ptr<MediaStreamTrack> track,
                                                     const std::vector<std::string>& streamIds, VideoCodec codec,
                                                     int defaultVideoBitrateBps)
{
    if (!track || track->isRemote())
        return nullptr;
    std::shared_ptr<GstSendBranch> b(new GstSendBranch());
    b->kind_ = track->kind();
    b->codec_ = codec;
    b->track_ = track;
    b->bin_ = gst_bin_new(nullptr);
    b->appsrc_ = make("appsrc");
    GstElement* last = nullptr;
    std::vector<GstElement*> chain;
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
        GstCaps* caps = gst_caps_from_string("audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved");
        g_object_set(b->appsrc_, "caps", caps, nullptr);
        gst_caps_unref(caps);
        g_object_set(b->encoder_, "bitrate", b->defaultBitrate_, nullptr);
        chain = {b->appsrc_, b->volume_, convert, b->encoder_, b->payloader_};
    } else {
        b->defaultBitrate_ = defaultVideoBitrateBps;
        b->payloadType_ = kVideoPayloadType;
        GstElement* queue = make("queue");
        GstElement* convert = make("videoconvert");
        GstElement* scale = make("videoscale");
        b->scaleCaps_ = make("capsfilter");
        if (codec == VideoCodec::VP8) {
            b->encodingName_ = "VP8";
            b->encoder_ = make("vp8enc");
            b->payloader_ = make("rtpvp8pay");
        } else {
            b->encodingName_ = "H264";
            b->encoder_ = make("openh264enc");
            b->payloader_ = make("rtph264pay");
        }
        if (!b->appsrc_ || !queue || !convert || !scale || !b->scaleCaps_ || !b->encoder_ || !b->payloader_)
            return nullptr;
        g_object_set(queue, "leaky", 2, "max-size-buffers", 2u, "max-size-bytes", 0u, "max-size-time", guint64(0), nullptr);
        if (codec == VideoCodec::VP8) {
            gst_util_set_object_arg(G_OBJECT(b->encoder_), "end-usage", "cbr");
            gst_util_set_object_arg(G_OBJECT(b->encoder_), "error-resilient", "partitions");
            g_object_set(b->encoder_, "deadline", gint64(1), "cpu-used", 8, "lag-in-frames", 0, "keyframe-max-dist", 90,
                         "target-bitrate", b->defaultBitrate_, nullptr);
        } else {
            gst_util_set_object_arg(G_OBJECT(b->encoder_), "complexity", "low");
            gst_util_set_object_arg(G_OBJECT(b->encoder_), "rate-control", "bitrate");
            g_object_set(b->encoder_, "bitrate", guint(b->defaultBitrate_), "gop-size", 90u, nullptr);
            g_object_set(b->payloader_, "config-interval", -1, nullptr);
            gst_util_set_object_arg(G_OBJECT(b->payloader_), "aggregate-mode", "zero-latency");
        }
        GstCaps* caps = gst_caps_from_string("video/x-raw,format=I420,pixel-aspect-ratio=1/1");
        g_object_set(b->scaleCaps_, "caps", caps, nullptr);
        gst_caps_unref(caps);
        chain = {b->appsrc_, queue, convert, scale, b->scaleCaps_, b->encoder_, b->payloader_};
        addProbe(b->encoder_, "src", GST_PAD_PROBE_TYPE_BUFFER, countBuffers, &b->framesEncoded_);
        addProbe(b->payloader_, "src", GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                 countMarkers, &b->framesSent_);
    }
    g_object_set(b->appsrc_, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, "block", FALSE,
                 "max-bytes", guint64(b->kind_ == MediaType::Video ? 16 * 1024 * 1024 : 96000), nullptr);
    g_object_set(b->payloader_, "pt", guint(b->payloadType_.load()), "mtu", 1200u, nullptr);
    b->rtpCaps_ = make("capsfilter");
    // Our own SSRC, in the caps too, so that the SDP announces the SSRC the
    // payloader really uses (the peer maps bundled streams by it).
    b->ssrc_ = g_random_int_range(1, G_MAXINT32);
    g_object_set(b->payloader_, "ssrc", guint(b->ssrc_), nullptr);
    GstCaps* rtpCaps = codecCaps(b->kind_, codec, b->payloadType_, false);
    gst_caps_set_simple(rtpCaps, "ssrc", G_TYPE_UINT, guint(b->ssrc_), nullptr);
    g_object_set(b->rtpCaps_, "caps", rtpCaps, nullptr);
    chain.push_back(b->rtpCaps_);
    for (GstElement* e : chain)
        gst_bin_add(GST_BIN(b->bin_), e);
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
        if (!gst_element_link(chain[i], chain[i + 1])) {
            log(LogLevel::Error, "send branch could not be linked");
            gst_caps_unref(rtpCaps);
            gst_object_unref(b->bin_);
            b->bin_ = nullptr;
            return nullptr;
        }
    }
    last = chain.back();
    GstPad* lastSrc = gst_element_get_static_pad(last, "src");
    gst_element_add_pad(b->bin_, gst_ghost_pad_new("src", lastSrc));
    gst_object_unref(lastSrc);
    // Keep our own references to the elements we touch later.
    for (GstElement* e : {b->appsrc_, b->volume_, b->scaleCaps_, b->encoder_, b->payloader_, b->rtpCaps_}) {
        if (e)
            gst_object_ref(e);
    }
    gst_object_ref(b->bin_);
    gst_bin_add(GST_BIN(pipeline), b->bin_);

    b->webrtcPad_ = gst_element_request_pad_simple(webrtc, "sink_%u");
    if (!b->webrtcPad_) {
        gst_caps_unref(rtpCaps);
        return nullptr;
    }
    b->padName_ = GST_PAD_NAME(b->webrtcPad_);
    if (!streamIds.empty() && g_object_class_find_property(G_OBJECT_GET_CLASS(b->webrtcPad_), "msid"))
        g_object_set(b->webrtcPad_, "msid", streamIds.front().c_str(), nullptr);
    g_object_get(b->webrtcPad_, "transceiver", &b->transceiver_, nullptr);
    if (b->transceiver_)
        g_object_set(b->transceiver_, "codec-preferences", rtpCaps, nullptr);
    gst_caps_unref(rtpCaps);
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
        auto audio = std::static_pointer_cast<AudioTrack>(track_);
        const bool processing = audio->source() && audio->source()->voiceProcessing();
        sourceSinkId_ = AudioDeviceModule::shared().addCaptureSink(
            processing, [weak](const std::int16_t* samples, std::size_t frames) {
                if (auto self = weak.lock())
                    self->pushAudio(samples, frames);
            });
    }
    enabledListenerId_ = track_->addEnabledListener([weak](bool enabled) {
        if (auto self = weak.lock())
            self->applyMute(enabled);
    });
    applyMute(track_->isEnabled());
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
    } else if (sourceSinkId_) {
        AudioDeviceModule::shared().removeCaptureSink(sourceSinkId_);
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
    if (kind_ == MediaType::Audio && volume_)
        g_object_set(volume_, "mute", enabled ? FALSE : TRUE, nullptr);
    // A disabled video track sends nothing; frames are dropped in pushVideo.
}

void GstSendBranch::pushAudio(const std::int16_t* samples, std::size_t frames)
{
    GstBuffer* buf = gst_buffer_new_memdup(samples, frames * 2);
    GST_BUFFER_DURATION(buf) = gst_util_uint64_scale(frames, GST_SECOND, AudioDeviceModule::kSampleRate);
    gst_app_src_push_buffer(GST_APP_SRC(appsrc_), buf);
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
    const int fps = maxFps_.load();
    const auto now = std::chrono::steady_clock::now();
    if (fps > 0 && lastPush_.time_since_epoch().count() != 0) {
        // Let frames through at most `fps` times a second (with some slack for jitter).
        const auto minGap = std::chrono::microseconds(850'000 / fps);
        if (now - lastPush_ < minGap)
            return;
    }
    GstVideoInfo info;
    GstBuffer* buffer = gst::bufferForFrame(frame, info);
    if (!buffer)
        return;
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
    maxFps_ = e.fps ? std::clamp(*e.fps, 1, 60) : 0;
    GstCaps* caps = gst_caps_from_string("video/x-raw,format=I420,pixel-aspect-ratio=1/1");
    if (e.width && e.height && *e.width > 0 && *e.height > 0) {
        gst_caps_set_simple(caps, "width", G_TYPE_INT, evenClamp(*e.width), "height", G_TYPE_INT, evenClamp(*e.height),
                            nullptr);
    }
    g_object_set(scaleCaps_, "caps", caps, nullptr);
    gst_caps_unref(caps);
}

void GstSendBranch::setPayloadType(int pt)
{
    if (pt <= 0 || pt > 127 || pt == payloadType_.load())
        return;
    payloadType_ = pt;
    g_object_set(payloader_, "pt", guint(pt), nullptr);
    GstCaps* caps = codecCaps(kind_, codec_, pt, false);
    gst_caps_set_simple(caps, "ssrc", G_TYPE_UINT, guint(ssrc_), nullptr);
    g_object_set(rtpCaps_, "caps", caps, nullptr);
    if (transceiver_)
        g_object_set(transceiver_, "codec-preferences", caps, nullptr);
    gst_caps_unref(caps);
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
    s.mimeType = codec_ == VideoCodec::VP8 ? "video/VP8" : "video/H264";
    s.clockRate = 90000;
    s.framesEncoded = framesEncoded_.load();
    s.framesSent = framesSent_.load();
    if (GstPad* pad = gst_element_get_static_pad(encoder_, "sink")) {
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
