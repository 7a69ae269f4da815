#pragma once

#include <QByteArray>

#include <cstdint>

// Where captured system audio enters the outgoing call audio.
class SpeakerInjectionSink {
public:
    virtual ~SpeakerInjectionSink();
    // Interleaved PCM: `samples` frames of `channels` channels at `sampleRate`,
    // `bytesPerSample` bytes each. Main thread.
    virtual void deliver(const QByteArray& bytes, std::int32_t samples, std::int32_t bytesPerSample,
                         std::int32_t channels, std::int32_t sampleRate) = 0;
};
