/*
 * Keeps weak references to listeners and compares them by ownership, so entries can be told apart
 * even after their objects are gone. Changing the set also clears out dead entries, while the
 * const queries merely skip them.
 */
#include "rtc/MultiDelegateSet.h"

#include <algorithm>

RtcListener::~RtcListener() = default;

namespace {

// Identity of the object, also for an entry whose object has gone.
bool sameListener(const std::weak_ptr<RtcListener>& entry, const std::shared_ptr<RtcListener>& object)
{
    // Two pointers of which neither orders before the other share one control block. That block
    // lasts as long as a weak reference does, so no lock() is needed.
    return !entry.owner_before(object) && !object.owner_before(entry);
}

} // namespace

void MultiDelegateSet::add(const std::shared_ptr<RtcListener>& object)
{
    if (!object)
        return;
    // Cleared on each addition, so dead entries do not pile up.
    dropExpired();
    if (!contains(object))
        delegates.emplace_back(object);
}

void MultiDelegateSet::remove(const std::shared_ptr<RtcListener>& object)
{
    if (!object)
        return;
    std::erase_if(delegates, [&](const auto& entry) { return entry.expired() || sameListener(entry, object); });
}

bool MultiDelegateSet::contains(const std::shared_ptr<RtcListener>& object) const
{
    return object && std::any_of(delegates.begin(), delegates.end(), [&](const auto& entry) {
               return !entry.expired() && sameListener(entry, object);
           });
}

std::vector<std::shared_ptr<RtcListener>> MultiDelegateSet::allDelegates() const
{
    std::vector<std::shared_ptr<RtcListener>> live;
    // An upper bound, as expired entries are counted too.
    live.reserve(delegates.size());
    for (const auto& entry : delegates)
        if (auto object = entry.lock())
            live.push_back(std::move(object));
    return live;
}

std::size_t MultiDelegateSet::count() const
{
    return std::size_t(std::count_if(delegates.begin(), delegates.end(), [](const auto& e) { return !e.expired(); }));
}

void MultiDelegateSet::dropExpired()
{
    std::erase_if(delegates, [](const auto& entry) { return entry.expired(); });
}
