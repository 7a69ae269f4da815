#pragma once

#include "runtime/Clock.h"

#include <functional>
#include <optional>

// Runs the first of the calls that arrive within `delay` seconds of each other
// and drops the rest. The action runs on the main thread.
class QPThrottler {
public:
    explicit QPThrottler(double delay);

    // True when the action was taken.
    bool call(std::function<void()> action);

    const double delay;

private:
    std::optional<rt::SteadyTime> lastFireTime;
};
