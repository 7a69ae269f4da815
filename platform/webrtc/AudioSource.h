#pragma once

#include "webrtc/ListenerSet.h"

#include <atomic>

namespace rtc {

// Source of an audio track. A local source is the shared microphone capture
// of the audio device module, with or without voice processing; a remote
// source is one received stream, whose volume scales its playout.
class AudioSource {
public:
    AudioSource(bool remote, bool voiceProcessing);

    bool isRemote() const { return remote_; }
    bool voiceProcessing() const { return voiceProcessing_; }

    // 0.0 to 1.0; applies to playout of a remote source.
    double volume() const { return volume_.load(); }
    void setVolume(double volume);

    // Engine side: told of every volume change.
    int addVolumeListener(std::function<void(double)> fn) { return volumeListeners_.add(std::move(fn)); }
    void removeVolumeListener(int id) { volumeListeners_.remove(id); }

private:
    const bool remote_;
    const bool voiceProcessing_;
    std::atomic<double> volume_{1.0};
    ListenerSet<double> volumeListeners_;
};

} // namespace rtc
