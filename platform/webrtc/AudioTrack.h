#pragma once

#include "webrtc/MediaStreamTrack.h"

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

    AudioTrack(std::string trackId, std::shared_ptr<AudioSource> source);
    ~AudioTrack() override;

    const std::shared_ptr<AudioSource>& source() const { return source_; }

    // Called on an engine thread; nullptr stops the reports.
    void setLevelObserver(LevelObserver observer);

    // Engine side.
    void reportLevel(int level);
    int lastLevel() const;

private:
    struct LevelRelay;
    std::shared_ptr<AudioSource> source_;
    std::shared_ptr<LevelRelay> relay_;
    std::mutex mutex_;
    int admLevelListener_ = 0;
};

} // namespace rtc
