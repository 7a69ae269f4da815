#include "webrtc/SessionAudioModule.h"

#include "webrtc/EngineLog.h"
#include "webrtc/GstSupport.h"

#include <gst/app/gstappsrc.h>

#include <vector>

namespace rtc {

// One received stream on the sound server's default output. Its blocks go
// there as they come, not paced by a clock of the pipeline's own: the server
// takes up their jitter, and moves the stream when the user picks another
// default output.
class SessionAudioModule::SpeakerStream {
public:
    static std::shared_ptr<SpeakerStream> start()
    {
        gst::ensureInit();
        GError* err = nullptr;
        GstElement* pipeline = gst_parse_launch(
            "appsrc name=in is-live=true format=time do-timestamp=true block=false max-bytes=0 max-buffers=0 "
            "max-time=200000000 leaky-type=downstream "
            "caps=audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved ! "
            "pulsesink sync=false buffer-time=100000 latency-time=10000",
            &err);
        if (!pipeline) {
            log(LogLevel::Error, std::string("room audio playout could not be built: ") + (err ? err->message : "?"));
            g_clear_error(&err);
            return nullptr;
        }
        g_clear_error(&err);
        auto stream = std::shared_ptr<SpeakerStream>(new SpeakerStream);
        stream->pipeline_ = pipeline;
        stream->src_ = gst_bin_get_by_name(GST_BIN(pipeline), "in");
        gst::watchBus(pipeline, "room audio playout");
        if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
            log(LogLevel::Error, "room audio playout could not start");
        return stream;
    }
    ~SpeakerStream()
    {
        if (src_)
            gst_object_unref(src_);
        gst::releasePipeline(pipeline_);
    }

    void write(const std::int16_t* samples, std::size_t frames)
    {
        GstBuffer* buf = gst_buffer_new_memdup(samples, frames * sizeof(std::int16_t));
        GST_BUFFER_DURATION(buf) = gst_util_uint64_scale(frames, GST_SECOND, kSampleRate);
        gst_app_src_push_buffer(GST_APP_SRC(src_), buf);
    }

private:
    SpeakerStream() = default;
    GstElement* pipeline_ = nullptr;
    GstElement* src_ = nullptr;
};

SessionAudioModule::SessionAudioModule() = default;

SessionAudioModule::~SessionAudioModule() = default;

bool SessionAudioModule::deliverRecordedData(const std::int16_t* samples, std::size_t frames, int sampleRate,
                                             int channels)
{
    if (!samples || frames == 0 || frames > std::size_t(kSampleRate) || sampleRate != kSampleRate || channels < 1 ||
        channels > kChannels)
        return false;
    std::vector<std::shared_ptr<PcmSink>> sinks;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, sink] : sinks_)
            sinks.push_back(sink);
    }
    if (sinks.empty())
        return false;
    std::vector<std::int16_t> stereo;
    const std::int16_t* out = samples;
    if (channels == 1) {
        stereo.resize(frames * kChannels);
        for (std::size_t f = 0; f < frames; ++f)
            stereo[2 * f] = stereo[2 * f + 1] = samples[f];
        out = stereo.data();
    }
    for (const auto& sink : sinks)
        (*sink)(out, frames);
    return true;
}

void SessionAudioModule::setPlayoutCallback(PlayoutCallback callback)
{
    std::lock_guard lock(mutex_);
    playout_ = callback ? std::make_shared<PlayoutCallback>(std::move(callback)) : nullptr;
}

void SessionAudioModule::setSpeaker(std::uint32_t)
{
    std::lock_guard lock(mutex_);
    playing_ = true;
    for (auto& [stream, speaker] : streams_)
        if (!speaker)
            speaker = SpeakerStream::start();
}

bool SessionAudioModule::isPlaying() const
{
    std::lock_guard lock(mutex_);
    return playing_;
}

int SessionAudioModule::addCaptureSink(PcmSink sink)
{
    std::lock_guard lock(mutex_);
    const int id = nextSink_++;
    sinks_[id] = std::make_shared<PcmSink>(std::move(sink));
    return id;
}

void SessionAudioModule::removeCaptureSink(int id)
{
    std::lock_guard lock(mutex_);
    sinks_.erase(id);
}

int SessionAudioModule::captureSinkCount() const
{
    std::lock_guard lock(mutex_);
    return int(sinks_.size());
}

int SessionAudioModule::openPlayoutStream()
{
    std::lock_guard lock(mutex_);
    const int stream = nextStream_++;
    streams_[stream] = playing_ ? SpeakerStream::start() : nullptr;
    return stream;
}

void SessionAudioModule::writePlayout(int stream, const std::int16_t* samples, std::size_t frames)
{
    if (!samples || frames == 0)
        return;
    std::shared_ptr<PlayoutCallback> callback;
    std::shared_ptr<SpeakerStream> speaker;
    {
        std::lock_guard lock(mutex_);
        if (stream <= 0 || !playing_)
            return;
        callback = playout_;
        if (const auto it = streams_.find(stream); it != streams_.end())
            speaker = it->second;
    }
    if (speaker)
        speaker->write(samples, frames);
    if (callback)
        (*callback)(samples, frames, kSampleRate, 1);
}

void SessionAudioModule::closePlayoutStream(int stream)
{
    std::shared_ptr<SpeakerStream> speaker;
    {
        std::lock_guard lock(mutex_);
        const auto it = streams_.find(stream);
        if (it == streams_.end())
            return;
        speaker = std::move(it->second);
        streams_.erase(it);
    }
    // Its pipeline goes down on the engine's teardown queue.
}

} // namespace rtc
