#pragma once

// What a listener hears in a stream of 16-bit samples: the level of the
// sound and the pitch of the tone in it, over the last window. Fed on one
// thread, read on any.

#include <atomic>
#include <cstddef>
#include <cstdint>

class ToneMeter {
public:
    static constexpr double kSilentDb = -100.0;

    explicit ToneMeter(int sampleRate = 48000, int windowMs = 200);

    // Interleaved samples of `channels` channels; the first channel is judged.
    void add(const std::int16_t* samples, std::size_t frames, int channels = 1);

    // Of the last whole window: the RMS level in dBFS (kSilentDb for
    // silence) and the tone's frequency in Hz from its zero crossings (0 when
    // the window is too quiet to hold a tone).
    double levelDb() const { return levelDb_.load(); }
    double frequency() const { return frequency_.load(); }
    // Sample frames judged so far.
    long long frames() const { return frames_.load(); }

private:
    int sampleRate_;
    std::size_t window_;
    std::size_t filled_ = 0;
    double sumSquares_ = 0;
    int crossings_ = 0;
    std::int16_t previous_ = 0;
    std::atomic<double> levelDb_{kSilentDb};
    std::atomic<double> frequency_{0};
    std::atomic<long long> frames_{0};
};
