#pragma once

#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace rt {
class SerialQueue;
}

// Mixes remote PCM of any integer width down to mono and resamples it to
// 48 kHz Float32. The read position is kept exactly (in 1/48000 of an input
// sample), and leftover samples carry over, so blocks of any size resample
// continuously.
class BYOMRemoteAudioResampler {
public:
    static constexpr int outputRate = 48000;

    // Interleaved signed samples of 8, 16, 24 (3 bytes, little-endian) or 32
    // bits. Nothing for another width, an empty block, or while too few
    // samples are buffered to produce one.
    std::optional<std::vector<float>> convertToMono48kHz(const std::uint8_t* bytes, int bitsPerSample,
                                                         int sampleRate, int channels, int frames);
    void reset();

    // |x| below 5e-7 becomes 0; the rest is limited to ±0.995.
    static float clean(double value);

private:
    std::vector<float> buffered_;
    std::int64_t position_ = 0; // in input samples × outputRate
    int sampleRate_ = 0;        // of the buffered samples; 0 = none
};

// Float samples of the virtual speaker as 16-bit integers: 1 or more (and
// NaN) gives 32767, below −1 gives −32767, the rest x·32767 rounded half away
// from zero. Returns the peak, where a clamped sample counts 1.
float speakerSamplesToInt16(const float* samples, std::size_t count, std::int16_t* out);

// The shortest decimal text that reads back as the same float.
QString shortestFloatText(float value);

// The device's microphone on its way to the model: first from the session
// module's playout, then, from the first block the decoded remote track
// delivers, from that track alone until the next reset. Both sources convert under one lock, so
// the handler is never called from two threads at once.
class BYOMRemoteAudioPath {
public:
    using PcmHandler = std::function<void(const std::vector<float>& samples, int sampleRate)>;
    using LogHandler = std::function<void(const QString&)>;

    BYOMRemoteAudioPath(PcmHandler onPCM, LogHandler onLog);
    ~BYOMRemoteAudioPath();
    BYOMRemoteAudioPath(const BYOMRemoteAudioPath&) = delete;
    BYOMRemoteAudioPath& operator=(const BYOMRemoteAudioPath&) = delete;

    // The playout source is taken only while active.
    void activatePlayout();
    void pausePlayout();
    // Playout PCM (16-bit interleaved) on the engine's thread.
    void handlePlayoutPCM(const std::int16_t* samples, int frames, int channels, int sampleRate);
    // A decoded block of the remote track: copied, then converted on the
    // "com.yoq.byom.remote-audio-decode" queue unless a reset came between.
    void deliverTrackPCM(const void* data, int bitsPerSample, int sampleRate, int channels, int frames);
    // Drops what is queued for the old session and returns to the playout source.
    void reset();

    rt::SerialQueue& decodeQueue() { return *decodeQueue_; }
    std::uint64_t playoutPacketCount() const;
    bool hasTrackPCM() const;

private:
    void handleTrackPCM(const std::vector<std::uint8_t>& bytes, int bits, int rate, int channels, int frames,
                        std::uint64_t generation, bool takesOver);

    PcmHandler onPCM_;
    LogHandler onLog_;
    std::atomic<bool> playoutActive_{false};
    mutable std::mutex mutex_;
    BYOMRemoteAudioResampler resampler_;
    std::uint64_t generation_ = 1;
    bool hasTrackPCM_ = false;
    std::uint64_t playoutPackets_ = 0;
    bool loggedNonSilentPlayout_ = false;
    std::unique_ptr<rt::SerialQueue> decodeQueue_;
};
