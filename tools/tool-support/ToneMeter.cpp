/*
 * Turns a stream of samples into a level and a pitch, window by window: add() gathers squares and
 * sign changes across calls and, whenever a window fills, stores both results in atomics and
 * starts again.
 */
#include "tool-support/ToneMeter.h"

#include <algorithm>
#include <cmath>

namespace {

// Below this a window holds no tone worth naming (noise, a fade).
constexpr double kToneFloorDb = -50.0;

} // namespace

ToneMeter::ToneMeter(int sampleRate, int windowMs)
    : sampleRate_(sampleRate > 0 ? sampleRate : 48000),
      window_(std::size_t(std::max(1, sampleRate_ * std::max(10, windowMs) / 1000)))
{
}

void ToneMeter::add(const std::int16_t* samples, std::size_t frames, int channels)
{
    if (!samples || channels < 1)
        return;
    for (std::size_t i = 0; i < frames; ++i) {
        const std::int16_t s = samples[i * std::size_t(channels)];
        sumSquares_ += double(s) * double(s);
        if ((s < 0) != (previous_ < 0))
            ++crossings_;
        previous_ = s;
        if (++filled_ < window_)
            continue;
        const double rms = std::sqrt(sumSquares_ / double(filled_));
        const double db = rms < 1.0 ? kSilentDb : 20.0 * std::log10(rms / 32768.0);
        levelDb_ = db;
        // A tone changes sign twice a cycle: 176 crossings in 9600 frames at 48000 Hz give 176 / 2
        // * 48000 / 9600 = 440 Hz.
        frequency_ = db < kToneFloorDb ? 0.0 : crossings_ / 2.0 * double(sampleRate_) / double(filled_);
        filled_ = 0;
        sumSquares_ = 0;
        crossings_ = 0;
    }
    frames_ += (long long)frames;
}
