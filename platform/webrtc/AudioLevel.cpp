#include "webrtc/AudioLevel.h"

#include <algorithm>
#include <cmath>

namespace rtc {

int AudioLevel::fromRms(double rms)
{
    if (!(rms > 0))
        return 0;
    const double db = 20.0 * std::log10(rms / 32768.0);
    const double level = std::round((db + 60.0) * 100.0 / 60.0);
    return int(std::clamp(level, 0.0, 100.0));
}

double AudioLevel::rmsOf(const std::int16_t* samples, std::size_t count)
{
    if (!samples || count == 0)
        return 0;
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += double(samples[i]) * double(samples[i]);
    return std::sqrt(sum / double(count));
}

bool AudioLevel::add(const std::int16_t* samples, std::size_t count, int& level)
{
    bool done = false;
    while (count > 0) {
        // Up to the end of the window at a time: a loop without a test per sample.
        const std::size_t take = std::min(count, window_ > filled_ ? window_ - filled_ : std::size_t(1));
        double sum = 0;
        for (std::size_t i = 0; i < take; ++i)
            sum += double(samples[i]) * double(samples[i]);
        sumSquares_ += sum;
        filled_ += take;
        samples += take;
        count -= take;
        if (filled_ >= window_) {
            level = fromRms(std::sqrt(sumSquares_ / double(filled_)));
            filled_ = 0;
            sumSquares_ = 0;
            done = true;
        }
    }
    return done;
}

} // namespace rtc
