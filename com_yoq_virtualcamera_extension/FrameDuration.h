#pragma once

#include <chrono>
#include <cstdint>

namespace vcam {

// The time between frames as value/timescale seconds.
struct FrameDuration {
    std::int64_t value = 1;
    std::int32_t timescale = 30;

    bool operator==(const FrameDuration&) const = default;
};

// The frame timer's interval: rate = timescale / value in whole frames per
// second (each at least 1); 1000 / rate ms truncated, 1 ms above 500.
inline std::chrono::milliseconds frameInterval(FrameDuration d)
{
    const auto timescale = std::uint64_t(d.timescale < 1 ? 1 : d.timescale);
    const auto value = std::uint64_t(d.value < 1 ? 1 : d.value);
    const std::uint64_t rate = timescale / value;
    if (rate > 500)
        return std::chrono::milliseconds(1);
    return std::chrono::milliseconds(1000 / (rate < 1 ? 1 : rate));
}

} // namespace vcam
