#pragma once

// Internal: the delay one stage of the sound's way adds, gathered for the
// log: the mean and the most since the last line.

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace rtc {

class DelayTally {
public:
    using Clock = std::chrono::steady_clock;

    struct Reading {
        double meanMs = 0;
        double mostMs = 0;
    };

    void add(Clock::time_point now, std::chrono::microseconds delay)
    {
        if (!started_) {
            started_ = true;
            due_ = now + kFirst;
        }
        const std::int64_t us = delay.count();
        sumUs_ += us;
        mostUs_ = count_ == 0 ? us : std::max(mostUs_, us);
        ++count_;
    }

    // A line is due kFirst after the first delay, then every kEvery.
    bool due(Clock::time_point now) const { return started_ && now >= due_ && count_ > 0; }

    // What was gathered since the last take, which starts again; false
    // when nothing was.
    bool take(Clock::time_point now, Reading& out)
    {
        due_ = now + kEvery;
        if (count_ == 0)
            return false;
        out.meanMs = double(sumUs_) / double(count_) / 1000.0;
        out.mostMs = double(mostUs_) / 1000.0;
        sumUs_ = mostUs_ = count_ = 0;
        return true;
    }

private:
    static constexpr auto kFirst = std::chrono::seconds(10);
    static constexpr auto kEvery = std::chrono::seconds(60);

    bool started_ = false;
    Clock::time_point due_{};
    std::int64_t sumUs_ = 0;
    std::int64_t mostUs_ = 0;
    std::int64_t count_ = 0;
};

} // namespace rtc
