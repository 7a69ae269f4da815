#include "webrtc/SessionAudioModule.h"

#include <vector>

namespace rtc {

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
    return nextStream_++;
}

void SessionAudioModule::writePlayout(int stream, const std::int16_t* samples, std::size_t frames)
{
    std::shared_ptr<PlayoutCallback> callback;
    {
        std::lock_guard lock(mutex_);
        if (stream <= 0 || !playing_)
            return;
        callback = playout_;
    }
    if (callback && samples && frames > 0)
        (*callback)(samples, frames, kSampleRate, 1);
}

void SessionAudioModule::closePlayoutStream(int)
{
    // Nothing to release: a stream is only a number, and writes after the
    // close come from no one.
}

} // namespace rtc
