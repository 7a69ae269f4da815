#pragma once

#include "rtc/RtcListener.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

// A set of listeners held weakly: an entry disappears when its object is
// destroyed, so the set never keeps a listener alive. An object added twice
// is held once. Not locked itself; its owner guards it.
class MultiDelegateSet {
public:
    MultiDelegateSet() = default;

    void add(const std::shared_ptr<RtcListener>& object);
    void remove(const std::shared_ptr<RtcListener>& object);
    bool contains(const std::shared_ptr<RtcListener>& object) const;

    // The live entries, in the order they were added (no order is promised
    // to listeners). The strong references keep an entry alive only while
    // the snapshot is in use.
    std::vector<std::shared_ptr<RtcListener>> allDelegates() const;
    // Live entries.
    std::size_t count() const;

private:
    void dropExpired();

    std::vector<std::weak_ptr<RtcListener>> delegates;
};

// Raises one event on the listeners of `set` that adopt `Protocol`: the
// snapshot is taken under `lock`, the calls are made after unlocking, on the
// calling thread, so a listener may add or remove listeners from inside.
template <class Protocol, class Event>
void notifyDelegates(std::mutex& lock, const MultiDelegateSet& set, Event&& event)
{
    std::vector<std::shared_ptr<RtcListener>> snapshot;
    {
        std::lock_guard guard(lock);
        snapshot = set.allDelegates();
    }
    for (const auto& entry : snapshot)
        if (auto* adopter = dynamic_cast<Protocol*>(entry.get()))
            event(*adopter);
}
