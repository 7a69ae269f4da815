#pragma once

#include <cstdint>

// The microphone and speaker of every call and meeting: one choice for the
// process, by the audio module's ids (0: the system's default), kept between
// calls and meetings and in force from the moment it is made, whether or not
// anything captures or plays yet. Tests replace it.
class AudioDeviceChoice {
public:
    virtual ~AudioDeviceChoice() = default;

    virtual void chooseMicrophone(std::uint32_t deviceId);
    virtual void chooseSpeaker(std::uint32_t deviceId);
};
