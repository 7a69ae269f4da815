#include "webrtc/AudioTrack.h"

#include "webrtc/AudioDeviceModule.h"
#include "webrtc/AudioSource.h"

namespace rtc {

// Shared with the audio device module's level listener, so that a report in
// flight never touches a destroyed track.
struct AudioTrack::LevelRelay {
    std::mutex mutex;
    std::shared_ptr<LevelObserver> observer;
    std::atomic<int> last{0};

    void report(int level)
    {
        last.store(level);
        std::shared_ptr<LevelObserver> obs;
        {
            std::lock_guard lock(mutex);
            obs = observer;
        }
        if (obs)
            (*obs)(level);
    }
};

AudioTrack::AudioTrack(std::string trackId, std::shared_ptr<AudioSource> source)
    : MediaStreamTrack(MediaType::Audio, std::move(trackId), source && source->isRemote()),
      source_(std::move(source)),
      relay_(std::make_shared<LevelRelay>())
{
}

AudioTrack::~AudioTrack()
{
    if (admLevelListener_)
        AudioDeviceModule::shared().removeCaptureLevelListener(admLevelListener_);
}

void AudioTrack::setLevelObserver(LevelObserver observer)
{
    const bool wanted = bool(observer);
    {
        std::lock_guard lock(relay_->mutex);
        relay_->observer = observer ? std::make_shared<LevelObserver>(std::move(observer)) : nullptr;
    }
    if (isRemote())
        return;
    std::lock_guard lock(mutex_);
    if (wanted && !admLevelListener_) {
        std::weak_ptr<LevelRelay> weak = relay_;
        admLevelListener_ = AudioDeviceModule::shared().addCaptureLevelListener([weak](int level) {
            if (auto r = weak.lock())
                r->report(level);
        });
    } else if (!wanted && admLevelListener_) {
        AudioDeviceModule::shared().removeCaptureLevelListener(admLevelListener_);
        admLevelListener_ = 0;
    }
}

void AudioTrack::setPcmObserver(PcmObserver observer)
{
    std::lock_guard lock(pcmMutex_);
    pcmObserver_ = observer ? std::make_shared<PcmObserver>(std::move(observer)) : nullptr;
}

void AudioTrack::deliverPcm(const std::int16_t* samples, std::size_t frames, int sampleRate, int channels)
{
    std::shared_ptr<PcmObserver> observer;
    {
        std::lock_guard lock(pcmMutex_);
        observer = pcmObserver_;
    }
    if (observer)
        (*observer)(samples, frames, sampleRate, channels);
}

void AudioTrack::reportLevel(int level)
{
    relay_->report(level);
}

int AudioTrack::lastLevel() const
{
    return relay_->last.load();
}

} // namespace rtc
