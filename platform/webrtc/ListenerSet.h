#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace rtc {

// Callbacks registered under ids; notify() runs them outside the lock.
template <typename... Args>
class ListenerSet {
public:
    using Fn = std::function<void(Args...)>;

    int add(Fn fn)
    {
        std::lock_guard lock(mutex_);
        const int id = nextId_++;
        entries_.emplace_back(id, std::make_shared<Fn>(std::move(fn)));
        return id;
    }

    void remove(int id)
    {
        std::shared_ptr<Fn> gone;
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->first == id) {
                gone = std::move(it->second);
                entries_.erase(it);
                break;
            }
        }
    }

    bool empty() const
    {
        std::lock_guard lock(mutex_);
        return entries_.empty();
    }

    void notify(Args... args) const
    {
        std::vector<std::shared_ptr<Fn>> copy;
        {
            std::lock_guard lock(mutex_);
            for (const auto& e : entries_)
                copy.push_back(e.second);
        }
        for (const auto& fn : copy)
            (*fn)(args...);
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<int, std::shared_ptr<Fn>>> entries_;
    int nextId_ = 1;
};

} // namespace rtc
