#include "media/AudioDeviceChoice.h"

#include "webrtc/AudioDeviceModule.h"

void AudioDeviceChoice::chooseMicrophone(std::uint32_t deviceId)
{
    rtc::AudioDeviceModule::shared().setMicrophone(deviceId);
}

void AudioDeviceChoice::chooseSpeaker(std::uint32_t deviceId)
{
    rtc::AudioDeviceModule::shared().setSpeaker(deviceId);
}
