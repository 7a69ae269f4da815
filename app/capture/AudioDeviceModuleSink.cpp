/*
 * Checks a block of captured audio against its description and passes it to the shared audio
 * device module, dropping silently what doesn't fit.
 */
#include "capture/AudioDeviceModuleSink.h"

#include "webrtc/AudioDeviceModule.h"

void AudioDeviceModuleSink::deliver(const QByteArray& bytes, std::int32_t samples, std::int32_t bytesPerSample,
                                    std::int32_t channels, std::int32_t sampleRate)
{
    // samples counts per channel: 480 samples in 2 channels need at least 1920 bytes.
    if (bytesPerSample != 2 || samples <= 0 || channels <= 0 ||
        bytes.size() < qsizetype(samples) * channels * bytesPerSample)
        return;
    rtc::AudioDeviceModule::shared().deliverRecordedData(reinterpret_cast<const std::int16_t*>(bytes.constData()),
                                                          std::size_t(samples), sampleRate, channels);
}
