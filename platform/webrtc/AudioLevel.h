#pragma once

#include <cstddef>
#include <cstdint>

namespace rtc {

// Audio level on a 0 to 100 scale from the RMS of 16-bit samples:
// round((dBFS + 60) * 100 / 60), clamped; -60 dBFS and below is 0.
class AudioLevel {
public:
    static int fromRms(double rms);
    static double rmsOf(const std::int16_t* samples, std::size_t count);

    // Collects samples and reports one level per `windowFrames` frames.
    explicit AudioLevel(std::size_t windowFrames) : window_(windowFrames) {}
    // Returns true and sets `level` when a window completed.
    bool add(const std::int16_t* samples, std::size_t count, int& level);

private:
    std::size_t window_;
    std::size_t filled_ = 0;
    double sumSquares_ = 0;
};

} // namespace rtc
