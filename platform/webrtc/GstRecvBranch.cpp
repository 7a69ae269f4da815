#include "webrtc/GstRecvBranch.h"

#include "webrtc/AudioDeviceModule.h"
#include "webrtc/AudioSource.h"
#include "webrtc/AudioTrack.h"
#include "webrtc/EngineLog.h"
#ifdef ZT_HAVE_AVCODEC
#include "webrtc/GstH264Decoder.h"
#endif
#include "webrtc/GstStartup.h"
#include "webrtc/GstSupport.h"
#include "webrtc/PeerConnectionFactory.h"
#include "webrtc/SessionAudioModule.h"
#include "webrtc/SyncGroups.h"
#include "webrtc/VideoTrack.h"

#include "runtime/Clock.h"

#include <gst/app/gstappsink.h>
#include <gst/video/gstvideometa.h>
#include <gst/video/gstvideopool.h>
#include <gst/video/video-event.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace rtc {

namespace {

void addProbe(GstElement* element, std::atomic<std::int64_t>* counter)
{
    GstPad* p = gst_element_get_static_pad(element, "src");
    gst_pad_add_probe(p, GST_PAD_PROBE_TYPE_BUFFER, gst::countBuffers, counter, nullptr);
    gst_object_unref(p);
}

// Decoded pictures reach the branch as they are (the converter only steps in
// for a decoder with another layout); handleVideo scales and converts each one
// to its renderers' size in one step of its own.
constexpr const char* kToSink = "videoconvert ! capsfilter caps=video/x-raw,format=I420 ! "
                                "appsink name=sink sync=false max-buffers=2 drop=true";
constexpr const char* kSink = "appsink name=sink sync=false max-buffers=2 drop=true";

// The engine's own decoder takes the depayloader's access units as they are
// (their parameter sets in band) and gives I420 pictures: it needs neither
// the parser in front nor the converter behind.
bool isOwnH264Decoder(const std::string& name)
{
#ifdef ZT_HAVE_AVCODEC
    const char* own = gst::registerH264Decoder();
    return own && name == own;
#else
    (void)name;
    return false;
#endif
}

// The sink reads pictures through their video meta (strides, padding) and
// offers a video pool: FFmpeg's decoder then decodes straight into that
// pool's pictures and hands them on, instead of copying each picture out of
// its own padded one (it only takes a pool offered downstream).
GstPadProbeReturn answerAllocation(GstPad*, GstPadProbeInfo* info, gpointer)
{
    GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
    if (GST_QUERY_TYPE(query) != GST_QUERY_ALLOCATION || !gst_query_is_writable(query))
        return GST_PAD_PROBE_OK;
    if (!gst_query_find_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr))
        gst_query_add_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr);
    GstCaps* caps = nullptr;
    gboolean needPool = FALSE;
    gst_query_parse_allocation(query, &caps, &needPool);
    GstVideoInfo video;
    if (needPool && caps && gst_query_get_n_allocation_pools(query) == 0 && gst_video_info_from_caps(&video, caps)) {
        GstBufferPool* pool = gst_video_buffer_pool_new();
        gst_query_add_allocation_pool(query, pool, guint(GST_VIDEO_INFO_SIZE(&video)), 0, 0);
        gst_object_unref(pool);
    }
    return GST_PAD_PROBE_OK;
}

YuvMatrix yuvMatrix(const GstVideoInfo& info)
{
    const GstVideoColorimetry& c = GST_VIDEO_INFO_COLORIMETRY(&info);
    const bool full = c.range == GST_VIDEO_COLOR_RANGE_0_255;
    switch (c.matrix) {
    case GST_VIDEO_COLOR_MATRIX_BT601: return full ? YuvMatrix::Bt601Full : YuvMatrix::Bt601;
    case GST_VIDEO_COLOR_MATRIX_BT709: return full ? YuvMatrix::Bt709Full : YuvMatrix::Bt709;
    default: return YuvMatrix::Auto;
    }
}

} // namespace

std::shared_ptr<GstRecvBranch> GstRecvBranch::create(GstElement* pipeline, GstPad* pad,
                                                     std::shared_ptr<MediaStreamTrack> track,
                                                     const FactoryOptions& options,
                                                     const std::string& profileLevelId,
                                                     const std::string& syncGroup)
{
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    if (!caps || gst_caps_is_empty(caps)) {
        if (caps)
            gst_caps_unref(caps);
        return nullptr;
    }
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    const char* media = gst_structure_get_string(s, "media");
    const char* encoding = gst_structure_get_string(s, "encoding-name");
    std::shared_ptr<GstRecvBranch> b(new GstRecvBranch());
    guint ssrc = 0;
    gst_structure_get_uint(s, "ssrc", &ssrc);
    b->ssrc_ = ssrc;
    gst_structure_get_int(s, "payload", &b->payloadType_);
    gst_structure_get_int(s, "clock-rate", &b->clockRate_);
    std::string enc = encoding ? encoding : "";
    std::transform(enc.begin(), enc.end(), enc.begin(), ::toupper);
    std::string desc;
    const char* depayName = nullptr;
    // Every branch decodes on its jitter buffer's output thread: a queue in
    // front would only add a thread and a wake-up per packet.
    if (g_strcmp0(media, "video") == 0 && enc == "H264") {
        b->kind_ = MediaType::Video;
        b->mimeType_ = "video/H264";
        b->bound_ = VideoPictureBound::forH264(profileLevelId);
        const std::string decoder = options.h264Decoder.empty() ? gst::h264Decoder() : options.h264Decoder;
        // Access units with start codes: their parameter sets are read before
        // anything parses or decodes them.
        desc = "rtph264depay name=depay ! video/x-h264,stream-format=byte-stream,alignment=au ! " +
               std::string(isOwnH264Decoder(decoder) ? "" : "h264parse ! ") + decoder + " name=dec ! " +
               (isOwnH264Decoder(decoder) ? kSink : kToSink);
        depayName = "depay";
    } else if (g_strcmp0(media, "video") == 0 && enc == "VP8") {
        b->kind_ = MediaType::Video;
        b->vp8_ = true;
        b->mimeType_ = "video/VP8";
        desc = "rtpvp8depay name=depay ! vp8dec name=dec ! " + std::string(kToSink);
        depayName = "depay";
    } else if (g_strcmp0(media, "audio") == 0 && enc == "OPUS") {
        b->kind_ = MediaType::Audio;
        b->mimeType_ = "audio/opus";
        // The decoder gives the playout's format itself (Opus decodes at any
        // of its rates and to one channel from two).
        desc = "rtpopusdepay ! opusdec name=dec plc=true ! appsink name=sink sync=false "
               "caps=audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved";
    } else {
        log(LogLevel::Warning, "received stream with an unsupported codec: " + gst::structureToString(s));
        gst_caps_unref(caps);
        return nullptr;
    }
    gst_caps_unref(caps);
    if (!track || track->kind() != b->kind_) {
        log(LogLevel::Warning, "received stream does not match its transceiver");
        return nullptr;
    }
    GError* err = nullptr;
    GstElement* bin = gst_parse_bin_from_description(desc.c_str(), TRUE, &err);
    if (!bin) {
        log(LogLevel::Error, std::string("decoder could not be built: ") + (err ? err->message : "?"));
        g_clear_error(&err);
        return nullptr;
    }
    g_clear_error(&err);
    b->bin_ = GST_ELEMENT(gst_object_ref(bin));
    b->track_ = std::move(track);
    b->audioModule_ = options.audioModule;
    b->syncGroup_ = syncGroup;
    b->decoder_ = gst_bin_get_by_name(GST_BIN(bin), "dec");
    if (b->kind_ == MediaType::Video) {
        if (GstElement* depay = gst_bin_get_by_name(GST_BIN(bin), depayName)) {
            addProbe(depay, &b->framesReceived_);
            GstPad* out = gst_element_get_static_pad(depay, "src");
            gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, watchFrame, b.get(), nullptr);
            gst_object_unref(out);
            gst_object_unref(depay);
        }
        addProbe(b->decoder_, &b->framesDecoded_);
        GstPad* pictures = gst_element_get_static_pad(b->decoder_, "src");
        gst_pad_add_probe(pictures, GST_PAD_PROBE_TYPE_BUFFER, watchPicture, b.get(), nullptr);
        gst_object_unref(pictures);
        gst::setUpLiveDecoder(b->decoder_);
        gst::requestKeyFrameOnStart(b->decoder_);
        GstRecvBranch* self = b.get();
        b->release_ = std::make_unique<PictureRelease>([self](const VideoFrame& frame, FrameSize decoded) {
            std::static_pointer_cast<VideoTrack>(self->track_)->deliverScaledFrame(frame, decoded);
        });
    } else {
        b->playoutStream_ = b->audioModule_ ? b->audioModule_->openPlayoutStream()
                                            : AudioDeviceModule::shared().openPlayoutStream();
        // The voice the pictures of its group are held to (the speaker's).
        if (!b->audioModule_ && !syncGroup.empty()) {
            const int stream = b->playoutStream_;
            b->voiceId_ = SyncGroups::shared().addVoice(
                syncGroup, [stream] { return AudioDeviceModule::shared().playoutDelay(stream); });
        }
    }
    gst_bin_add(GST_BIN(pipeline), bin);
    GstPad* sinkPad = gst_element_get_static_pad(bin, "sink");
    const GstPadLinkReturn link = gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
    if (link != GST_PAD_LINK_OK) {
        log(LogLevel::Error, "decoder could not be linked");
        gst_bin_remove(GST_BIN(pipeline), bin);
        return nullptr;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(bin), "sink");
    if (b->kind_ == MediaType::Video) {
        GstPad* in = gst_element_get_static_pad(sink, "sink");
        gst_pad_add_probe(in, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM, answerAllocation, nullptr, nullptr);
        gst_object_unref(in);
    }
    GstAppSinkCallbacks cbs{};
    cbs.new_sample = [](GstAppSink* s, gpointer data) { return GstRecvBranch::onSample(GST_ELEMENT(s), data); };
    // The connection keeps the branch until its pipeline is down.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &cbs, b.get(), nullptr);
    gst_object_unref(sink);
    gst_element_sync_state_with_parent(bin);
    return b;
}

GstRecvBranch::~GstRecvBranch()
{
    detach();
    if (decoder_)
        gst_object_unref(decoder_);
    if (bin_)
        gst_object_unref(bin_);
}

void GstRecvBranch::detach()
{
    int stream = 0;
    int voice = 0;
    {
        std::lock_guard lock(mutex_);
        if (detached_)
            return;
        detached_ = true;
        stream = playoutStream_;
        playoutStream_ = 0;
        voice = std::exchange(voiceId_, 0);
    }
    if (release_)
        release_->stop();
    if (voice)
        SyncGroups::shared().removeVoice(voice);
    if (stream && audioModule_)
        audioModule_->closePlayoutStream(stream);
    else if (stream)
        AudioDeviceModule::shared().closePlayoutStream(stream);
}

void GstRecvBranch::stop()
{
    detach();
    if (bin_)
        gst_element_set_state(bin_, GST_STATE_NULL);
}

// Frames that arrive and give no picture for this long ask the sender for a
// key frame. A stream whose first key frame went by before its decoder ran
// (or was lost) cannot be decoded: the decoder drops or fails every frame
// until the next key frame, which the sender makes unasked only every few
// seconds. A stream whose first frame is a delta frame asks at once.
constexpr std::int64_t kUndecodedAskMs = 500;

namespace {

// A frame's time on the stream's own clock (its running time), where it has one.
std::int64_t frameTimeMs(GstBuffer* frame)
{
    const GstClockTime t = GST_BUFFER_PTS_IS_VALID(frame) ? GST_BUFFER_PTS(frame) : GST_BUFFER_DTS(frame);
    return GST_CLOCK_TIME_IS_VALID(t) ? std::int64_t(t / GST_MSECOND) : g_get_monotonic_time() / 1000;
}

} // namespace

// Before the decoder: a frame declaring a picture over the stream's bound is
// dropped with the frames that follow it, until one starts a picture within
// the bound; frames that give no picture for a while, and a frame behind lost
// packets once pictures come (the depayloader marks it discontinuous: FFmpeg's
// decoder hides a loss and its picture smears on until the sender's next key
// frame), ask the sender for a key frame; so does every second in which the
// picture stays damaged (a lost frame, or pictures the decoder marks as
// concealed) until a key frame comes.
GstPadProbeReturn GstRecvBranch::watchFrame(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
    auto* self = static_cast<GstRecvBranch*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const std::int64_t nowMs = frameTimeMs(buffer);
    const bool firstFrame = self->lastFrameMs_ < 0;
    const std::int64_t decoded = self->framesDecoded_.load();
    const bool pictureSinceLast = decoded != self->decodedAtLastFrame_;
    if (pictureSinceLast)
        self->undecodedSinceMs_ = -1;
    else if (self->undecodedSinceMs_ < 0)
        self->undecodedSinceMs_ = self->lastFrameMs_;
    self->decodedAtLastFrame_ = decoded;
    self->lastFrameMs_ = nowMs;
    if (!self->withinBound(buffer)) {
        self->askForKeyFrame(pad, nowMs, LogLevel::Debug, "a picture over the bound: asking for a key frame");
        return GST_PAD_PROBE_DROP;
    }
    if (GST_BUFFER_PTS_IS_VALID(buffer)) {
        std::lock_guard lock(self->arrivalsMutex_);
        self->arrivals_.emplace_back(GST_BUFFER_PTS(buffer), rt::clock().steadyNow());
        // A decoder holds a few frames at most.
        if (self->arrivals_.size() > 32)
            self->arrivals_.pop_front();
    }
    const bool lost = decoded > 0 && GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    // A key frame mends the picture (unless its own picture comes out damaged).
    if (self->keyFrame_)
        self->damaged_ = false;
    else if (lost)
        self->damaged_ = true;
    if (firstFrame && decoded == 0 && !self->keyFrame_)
        self->askForKeyFrame(pad, nowMs, LogLevel::Info,
                             "the first frame is no key frame: asking the sender for one");
    else if (self->undecodedSinceMs_ >= 0 && nowMs - self->undecodedSinceMs_ >= kUndecodedAskMs)
        self->askForKeyFrame(pad, nowMs, LogLevel::Info, "frames give no picture: asking the sender for a key frame");
    else if (lost)
        self->askForKeyFrame(pad, nowMs, LogLevel::Debug, "packets lost: asking the sender for a key frame");
    else if (self->damaged_)
        self->askForKeyFrame(pad, nowMs, LogLevel::Debug, "the picture is still damaged: asking again for a key frame");
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn GstRecvBranch::watchPicture(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    if (GST_BUFFER_FLAG_IS_SET(GST_PAD_PROBE_INFO_BUFFER(info), GST_BUFFER_FLAG_CORRUPTED))
        static_cast<GstRecvBranch*>(data)->damaged_ = true;
    return GST_PAD_PROBE_OK;
}

bool GstRecvBranch::withinBound(GstBuffer* frame)
{
    keyFrame_ = false;
    GstMapInfo map;
    if (!gst_buffer_map(frame, &map, GST_MAP_READ))
        return !overBound_;
    const DeclaredPicture declared =
        vp8_ ? vp8DeclaredPicture(map.data, map.size) : h264DeclaredPicture(map.data, map.size);
    gst_buffer_unmap(frame, &map);
    keyFrame_ = declared.keyFrame;
    if (!declared.declares)
        return !overBound_;
    overBound_ = !bound_.admits(declared);
    if (overBound_ && !std::exchange(overBoundLogged_, true)) {
        log(LogLevel::Warning,
            "received video declares " +
                (declared.readable ? std::to_string(declared.width) + "x" + std::to_string(declared.height)
                                   : std::string("an unreadable size")) +
                ", over this stream's bound (" + bound_.describe() + "): such pictures are not decoded");
    }
    return !overBound_;
}

void GstRecvBranch::askForKeyFrame(GstPad* pad, std::int64_t nowMs, LogLevel level, const char* why)
{
    if (keyFrameAskedMs_ >= 0 && nowMs - keyFrameAskedMs_ < 1000)
        return;
    keyFrameAskedMs_ = nowMs;
    log(level, why);
    gst_pad_send_event(pad, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
}

GstFlowReturn GstRecvBranch::onSample(GstElement* sink, gpointer data)
{
    auto* self = static_cast<GstRecvBranch*>(data);
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    if (!sample)
        return GST_FLOW_OK;
    {
        std::lock_guard lock(self->mutex_);
        if (self->detached_) {
            gst_sample_unref(sample);
            return GST_FLOW_OK;
        }
    }
    if (self->kind_ == MediaType::Video)
        self->handleVideo(sample);
    else
        self->handleAudio(sink, sample);
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

void GstRecvBranch::handleVideo(GstSample* sample)
{
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstVideoInfo info;
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps))
        return;
    const auto decoded = gst::GstFrameBuffer::create(buffer, info);
    if (!decoded)
        return;
    const FrameSize size{decoded->width(), decoded->height()};
    auto track = std::static_pointer_cast<VideoTrack>(track_);
    VideoFrame frame;
    if (track->rendererCount() == 0 || !track->isEnabled()) {
        // Nobody paints it: only its size goes on.
        frame.buffer = decoded;
    } else {
        const FrameSize fitted = fittedFrameSize(size, track->wantedSize());
        frame.buffer = pictures_.convert(*decoded, fitted.width, fitted.height, yuvMatrix(info));
        if (!frame.buffer)
            return;
    }
    // The stream's running time: what the presentation time means across
    // the pipeline's segments.
    std::int64_t time = 0;
    if (GST_BUFFER_PTS_IS_VALID(buffer)) {
        time = std::int64_t(GST_BUFFER_PTS(buffer));
        const GstSegment* segment = gst_sample_get_segment(sample);
        if (segment && segment->format == GST_FORMAT_TIME) {
            const guint64 running = gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
            if (GST_CLOCK_TIME_IS_VALID(running))
                time = std::int64_t(running);
        }
    }
    frame.timestampNs = time;
    const auto arrival = arrivalOf(GST_BUFFER_PTS(buffer));
    // Only a painted picture waits for its voice.
    if (!release_ || track->rendererCount() == 0 || !track->isEnabled()) {
        track->deliverScaledFrame(frame, size);
        return;
    }
    const auto voice = SyncGroups::shared().voiceDelay(syncGroup_);
    release_->add(frame, size, arrival, voice);
    reportHold(rt::clock().steadyNow(), voice);
}

std::chrono::steady_clock::time_point GstRecvBranch::arrivalOf(GstClockTime pts)
{
    std::lock_guard lock(arrivalsMutex_);
    // Frames that gave no picture went by.
    while (GST_CLOCK_TIME_IS_VALID(pts) && !arrivals_.empty() && arrivals_.front().first < pts)
        arrivals_.pop_front();
    if (GST_CLOCK_TIME_IS_VALID(pts) && !arrivals_.empty() && arrivals_.front().first == pts) {
        const auto at = arrivals_.front().second;
        arrivals_.pop_front();
        return at;
    }
    return rt::clock().steadyNow();
}

// The hold goes to the log 10 s after the first picture painted, then every minute.
void GstRecvBranch::reportHold(std::chrono::steady_clock::time_point now,
                               std::optional<std::chrono::microseconds> voice)
{
    if (nextHoldReport_ == std::chrono::steady_clock::time_point{}) {
        nextHoldReport_ = now + std::chrono::seconds(10);
        return;
    }
    if (now < nextHoldReport_)
        return;
    nextHoldReport_ = now + std::chrono::seconds(60);
    char line[160];
    std::snprintf(line, sizeof line, "received video %u: pictures held %.1f ms to meet their voice (%s)", ssrc_,
                  double(release_->hold().count()) / 1000.0,
                  voice ? ("heard " + std::to_string(voice->count() / 1000) + " ms after its arrival").c_str()
                        : "no voice plays");
    log(LogLevel::Info, line);
}

FrameSize GstRecvBranch::decodedSize() const
{
    FrameSize size;
    GstPad* pad = decoder_ ? gst_element_get_static_pad(decoder_, "src") : nullptr;
    if (!pad)
        return size;
    if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
        const GstStructure* st = gst_caps_get_structure(caps, 0);
        gst_structure_get_int(st, "width", &size.width);
        gst_structure_get_int(st, "height", &size.height);
        gst_caps_unref(caps);
    }
    gst_object_unref(pad);
    return size;
}

void GstRecvBranch::handleAudio(GstElement* sink, GstSample* sample)
{
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_READ))
        return;
    if (const auto since = gst::sinceStamped(sink, sample)) {
        const auto now = rt::clock().steadyNow();
        receiveDelay_.add(now, *since);
        DelayTally::Reading r;
        if (receiveDelay_.due(now) && receiveDelay_.take(now, r)) {
            char line[200];
            std::snprintf(line, sizeof line,
                          "received audio %u: decoded %.1f ms after its packet's time on arrival (the jitter "
                          "buffer and the decoder; mean; at most %.1f)",
                          ssrc_, r.meanMs, r.mostMs);
            log(LogLevel::Info, line);
        }
    }
    const auto* samples = reinterpret_cast<const std::int16_t*>(map.data);
    const std::size_t count = map.size / 2;
    auto audio = std::static_pointer_cast<AudioTrack>(track_);
    int l = 0;
    bool report;
    int stream;
    {
        std::lock_guard lock(mutex_);
        report = level_.add(samples, count, l);
        stream = playoutStream_;
    }
    if (report)
        audio->reportLevel(l);
    audio->deliverPcm(samples, count, 48000, 1);
    if (stream) {
        const double volume = audio->isEnabled() && audio->source() ? audio->source()->volume() : 0.0;
        const auto play = [this, stream](const std::int16_t* pcm, std::size_t n) {
            if (audioModule_)
                audioModule_->writePlayout(stream, pcm, n);
            else
                AudioDeviceModule::shared().writePlayout(stream, pcm, n);
        };
        if (volume >= 0.999) {
            play(samples, count);
        } else {
            std::vector<std::int16_t> scaled(count);
            for (std::size_t i = 0; i < count; ++i)
                scaled[i] = std::int16_t(double(samples[i]) * volume);
            play(scaled.data(), count);
        }
    }
    gst_buffer_unmap(buffer, &map);
}

StreamStatsInfo GstRecvBranch::statsInfo() const
{
    StreamStatsInfo s;
    s.outbound = false;
    s.kind = kind_;
    s.ssrc = ssrc_;
    s.mimeType = mimeType_;
    s.payloadType = payloadType_;
    s.clockRate = clockRate_;
    if (kind_ == MediaType::Audio) {
        s.channels = 2;
        return s;
    }
    s.framesReceived = framesReceived_.load();
    s.framesDecoded = framesDecoded_.load();
    const FrameSize decoded = decodedSize();
    s.frameWidth = decoded.width;
    s.frameHeight = decoded.height;
    return s;
}

} // namespace rtc
