#pragma once

#include "webrtc/MediaStreamTrack.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace rtc {

class AudioSource;

// An audio track. Its level observer receives the audio level on a 0 to 100
// scale every 100 ms: of the microphone for a local track, of the received
// stream (before the playout volume) for a remote one.
class AudioTrack final : public MediaStreamTrack {
public:
    using LevelObserver = std::function<void(int level)>;
    // Decoded PCM of a remote track: interleaved 16-bit samples (valid during
    // the call), frames, rate and channels.
    using PcmObserver =
        std::function<void(const std::int16_t* samples, std::size_t frames, int sampleRate, int channels)>;

    AudioTrack(std::string trackId, std::shared_ptr<AudioSource> source);
    ~AudioTrack() override;

    const std::shared_ptr<AudioSource>& source() const { return source_; }

    // Called on an engine thread; nullptr stops the reports.
    void setLevelObserver(LevelObserver observer);

    // Every decoded block of a remote track, on an engine thread, whether the
    // track is enabled or not; nullptr stops them. A block running when the
    // observer is replaced may still reach the old one.
    void setPcmObserver(PcmObserver observer);

    // Engine side.
    void reportLevel(int level);
    void deliverPcm(const std::int16_t* samples, std::size_t frames, int sampleRate, int channels);
    int lastLevel() const;

private:
    struct LevelRelay;
    std::shared_ptr<AudioSource> source_;
    std::shared_ptr<LevelRelay> relay_;
    std::mutex pcmMutex_;
    std::shared_ptr<PcmObserver> pcmObserver_;
    std::mutex mutex_;
    int admLevelListener_ = 0;
};

} // namespace rtc
