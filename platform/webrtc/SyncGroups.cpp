#include "webrtc/SyncGroups.h"

#include <utility>

namespace rtc {

SyncGroups& SyncGroups::shared()
{
    static SyncGroups groups;
    return groups;
}

int SyncGroups::addVoice(const std::string& group, Delay delay)
{
    std::lock_guard lock(mutex_);
    const int id = next_++;
    voices_[id] = Voice{group, std::move(delay)};
    return id;
}

void SyncGroups::removeVoice(int id)
{
    std::lock_guard lock(mutex_);
    voices_.erase(id);
}

std::optional<std::chrono::microseconds> SyncGroups::voiceDelay(const std::string& group) const
{
    if (group.empty())
        return std::nullopt;
    std::lock_guard lock(mutex_);
    for (const auto& [id, voice] : voices_) {
        if (voice.group != group)
            continue;
        if (auto delay = voice.delay())
            return delay;
    }
    return std::nullopt;
}

} // namespace rtc
