#include "webrtc/AudioSource.h"

#include <algorithm>

namespace rtc {

AudioSource::AudioSource(bool remote, bool voiceProcessing) : remote_(remote), voiceProcessing_(voiceProcessing) {}

void AudioSource::setVolume(double volume)
{
    volume = std::clamp(volume, 0.0, 1.0);
    volume_.store(volume);
    volumeListeners_.notify(volume);
}

} // namespace rtc
