#include "kit/base/QPThrottler.h"

#include "runtime/MainThread.h"

#include <cmath>

QPThrottler::QPThrottler(double delay) : delay(delay) {}

bool QPThrottler::call(std::function<void()> action)
{
    const auto now = rt::monotonicNow();
    const auto window = std::chrono::microseconds(std::llround(std::max(0.0, delay) * 1e6));
    if (lastFireTime && now - *lastFireTime < window)
        return false;
    lastFireTime = now;
    rt::onMain(std::move(action));
    return true;
}
