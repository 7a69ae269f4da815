#pragma once

#include <cstdint>

namespace x11 {

// What is shared: a screen (by monitor index, 0 = the first) or a window (by
// its X window id).
struct CaptureTarget {
    bool isScreen = true;
    std::int64_t id = 0;

    bool operator==(const CaptureTarget&) const = default;
};

} // namespace x11
