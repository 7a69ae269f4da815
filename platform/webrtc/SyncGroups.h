#pragma once

// Internal: which received voice each received picture keeps in step with.
// The streams of one sender share a group: a call's connection, or the plays
// of one meeting member's streams.

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace rtc {

class SyncGroups {
public:
    using Delay = std::function<std::optional<std::chrono::microseconds>()>;

    static SyncGroups& shared();

    // `delay`: how long the voice takes from its arrival to the ear (none
    // while it does not play). Called under the registry's lock: it must not
    // come back here.
    int addVoice(const std::string& group, Delay delay);
    void removeVoice(int id);
    // Of the group's voice that plays; none without one.
    std::optional<std::chrono::microseconds> voiceDelay(const std::string& group) const;

private:
    struct Voice {
        std::string group;
        Delay delay;
    };
    mutable std::mutex mutex_;
    std::map<int, Voice> voices_;
    int next_ = 1;
};

} // namespace rtc
