#pragma once

#include "capture/SpeakerInjectionSink.h"

// Hands captured system audio to the process's WebRTC audio device module
// as injected recording (which takes it only in its injected mode).
class AudioDeviceModuleSink final : public SpeakerInjectionSink {
public:
    void deliver(const QByteArray& bytes, std::int32_t samples, std::int32_t bytesPerSample, std::int32_t channels,
                 std::int32_t sampleRate) override;
};
