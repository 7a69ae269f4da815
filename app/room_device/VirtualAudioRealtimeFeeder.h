#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// The jitter buffer in front of the microphone ring: mono samples arrive in
// bursts; every 10 ms tick writes one packet of 480 stereo frames. It waits
// for 120 ms before playing, holds the queue near 120 ms by reading up to 1 %
// faster or slower, skips ahead when more than a second piles up, and fills a
// dry queue by repeating the last pitch period, fading that to silence after
// 120 ms of concealment. Not thread-safe: its owner calls it from one thread.
class VirtualAudioRealtimeFeeder {
public:
    // One packet: 480 frames, left and right.
    using PacketSink = std::function<void(const float* frames)>;

    static constexpr std::size_t sourceCapacity = 96000;
    static constexpr std::size_t historyCapacity = 4096;
    static constexpr int packetFrameCount = 480;
    static constexpr int primeFrameCount = 5760;
    static constexpr int maximumQueuedFrameCount = 48000;
    static constexpr int targetQueuedFrameCount = 5760;
    static constexpr double maximumReadRateCorrection = 0.01;
    static constexpr int transitionFrameCount = 64;
    static constexpr int rateDeadBand = 240;
    static constexpr double rateGain = 0.02;
    static constexpr int attenuationStart = 5760;
    static constexpr int attenuationLength = 4800;
    static constexpr std::uint64_t tickNanoseconds = 10000000;

    explicit VirtualAudioRealtimeFeeder(PacketSink sink);

    // Back to the stopped state; the next packet is due 10 ms after `nowNs`.
    void start(std::uint64_t nowNs);
    // Forgets everything queued and played.
    void reset();
    // Appends samples; more than a second queued skips to 120 ms behind the newest.
    void append(const float* samples, std::size_t count);
    // Writes the packets due at `nowNs`: 1 to 8.
    void tick(std::uint64_t nowNs);

    // The read step for a queue of `queued` frames.
    static double readStep(std::int64_t queued);
    int estimateConcealmentPitchLag() const;

    std::uint64_t deadline() const { return deadline_; }
    std::uint64_t writeIndex() const { return writeIndex_; }
    double readPosition() const { return readPosition_; }
    bool didPrime() const { return didPrime_; }
    int concealmentPitchLag() const { return pitchLag_; }
    int consecutiveConcealedFrameCount() const { return concealedCount_; }

private:
    void renderPacket();
    void writeSilentPacket();
    void appendOutputHistory(float sample);
    float concealmentSample() const;
    float sourceAt(std::uint64_t index) const { return sourceRing_[index % sourceCapacity]; }
    // The n-th most recent history sample, n = 1 the latest.
    double recent(int n) const;

    PacketSink sink_;
    std::vector<float> sourceRing_;
    std::uint64_t writeIndex_ = 0;
    double readPosition_ = 0;
    std::array<float, 2 * packetFrameCount> packet_{};
    bool didPrime_ = false;
    int fadeInRemaining_ = 0;
    float lastOutputSample_ = 0;
    std::vector<float> history_;
    std::uint64_t historyWriteIndex_ = 0;
    int historyCount_ = 0;
    int pitchLag_ = 0;
    int concealedCount_ = 0;
    int crossfadeRemaining_ = 0;
    std::uint64_t deadline_ = 0;
};
