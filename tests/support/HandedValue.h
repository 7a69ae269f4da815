#pragma once

#include <mutex>
#include <optional>

namespace testsupport {

// A value a callback sets on whatever thread it runs on and the test polls
// on its own. Any thread.
template <typename T>
class HandedValue {
public:
    void set(T value)
    {
        std::lock_guard guard(mutex_);
        value_ = std::move(value);
    }
    std::optional<T> get() const
    {
        std::lock_guard guard(mutex_);
        return value_;
    }
    bool has() const
    {
        std::lock_guard guard(mutex_);
        return value_.has_value();
    }

private:
    mutable std::mutex mutex_;
    std::optional<T> value_;
};

} // namespace testsupport
