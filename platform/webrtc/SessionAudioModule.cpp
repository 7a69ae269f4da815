#include "webrtc/SessionAudioModule.h"

#include "webrtc/AudioPlayout.h"
#include "webrtc/EngineLog.h"

#include <vector>

namespace rtc {

SessionAudioModule::SessionAudioModule() : mixer_(std::make_unique<PlayoutMixer>()) {}

SessionAudioModule::~SessionAudioModule()
{
    // Its client thread pulls from the mixer until it is down.
    std::unique_ptr<PulsePlayout> speaker;
    {
        std::lock_guard lock(mutex_);
        speaker = std::move(speaker_);
    }
}

// The received streams mixed on the sound server's default output, as the
// shared module plays them: each keeps only what its jitter needs. Called
// with mutex_ held, once a speaker is selected and a stream is open.
void SessionAudioModule::startSpeakerLocked()
{
    if (speaker_ || !playing_ || streams_.empty())
        return;
    speaker_ = PulsePlayout::start(
        {}, [mixer = mixer_.get()](std::int16_t* out, std::size_t count, std::chrono::microseconds ahead) {
            mixer->mix(out, count, ahead);
        });
    if (!speaker_)
        log(LogLevel::Error, "room audio playout could not start");
    mixer_->setTaken(speaker_ != nullptr);
}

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
    startSpeakerLocked();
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
    streams_[stream] = mixer_->open();
    startSpeakerLocked();
    return stream;
}

void SessionAudioModule::writePlayout(int stream, const std::int16_t* samples, std::size_t frames)
{
    if (!samples || frames == 0)
        return;
    std::shared_ptr<PlayoutCallback> callback;
    int mixed = 0;
    {
        std::lock_guard lock(mutex_);
        if (stream <= 0 || !playing_)
            return;
        callback = playout_;
        if (const auto it = streams_.find(stream); it != streams_.end())
            mixed = it->second;
    }
    if (mixed)
        mixer_->write(mixed, samples, frames);
    if (callback)
        (*callback)(samples, frames, kSampleRate, 1);
}

void SessionAudioModule::closePlayoutStream(int stream)
{
    std::unique_ptr<PulsePlayout> speaker;
    {
        std::lock_guard lock(mutex_);
        const auto it = streams_.find(stream);
        if (it == streams_.end())
            return;
        mixer_->close(it->second);
        streams_.erase(it);
        // The last stream gone, the speaker's stream goes too.
        if (streams_.empty()) {
            speaker = std::move(speaker_);
            mixer_->setTaken(false);
        }
    }
}

} // namespace rtc
