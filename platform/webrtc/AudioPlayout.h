#pragma once

// Internal: the playout of the process-wide audio module. Received streams
// are queued in memory and mixed when the output asks for samples: the
// sound server's client thread (PulsePlayout) or a paced thread handing
// 10 ms blocks to a callback (PacedPlayout). No thread of its own per
// stream, and none between a decoder and the output.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace rtc {

// 48 kHz mono 16-bit streams, mixed by adding with saturation. Each stream
// is a playout buffer of its own that keeps just enough sound ahead of the
// output to ride out the jitter its packets arrive with: a sender whose
// clock runs fast or slow, or a burst of late sound after a stall, is taken
// up a few milliseconds at a time (a pitch period cut out or repeated, faded
// across), in quiet stretches where there are any, never by dropping or
// repeating a whole block. Time comes from rt::clock().
class PlayoutMixer {
public:
    // What a stream keeps at most; older samples go first.
    static constexpr std::size_t kMaxQueued = 48000;

    // How a stream plays: for the log's delay budget.
    struct StreamState {
        int stream = 0;
        double queuedMs = 0;   // left after the last pull
        double targetMs = 0;   // what it keeps ahead of the output
        double jitterMs = 0;   // of its packets' arrival (95th percentile)
        double removedMs = 0;  // taken out since it opened
        double insertedMs = 0; // put in since it opened
        int steps = 0;
        int underruns = 0;
    };

    PlayoutMixer();
    ~PlayoutMixer();
    PlayoutMixer(const PlayoutMixer&) = delete;
    PlayoutMixer& operator=(const PlayoutMixer&) = delete;

    int open();
    void close(int stream);
    // Queued while an output takes them; dropped otherwise.
    void write(int stream, const std::int16_t* samples, std::size_t count);
    // `count` mixed samples of every stream (silence where a stream has
    // none yet), heard `ahead` from now. Output threads.
    void mix(std::int16_t* out, std::size_t count, std::chrono::microseconds ahead = {});
    void setTaken(bool taken);
    int streamCount() const;
    // How long a sample of `stream` written now takes to be heard: what is
    // queued ahead of it and the output's latency, smoothed over about half
    // a second. None while the stream does not play (not started yet, or no
    // packet for half a second: a muted or stopped sender).
    std::optional<std::chrono::microseconds> delay(int stream) const;

    struct Queue;

private:
    mutable std::mutex mutex_;
    std::map<int, std::unique_ptr<Queue>> queues_;
    std::vector<std::int16_t> block_; // under mutex_
    // The last pull: when, and how long after it the next sample is heard.
    bool mixed_ = false;
    std::chrono::steady_clock::time_point mixedAt_;
    std::chrono::microseconds mixedEnd_{};
    int next_ = 1;
    bool taken_ = false;
};

// One playback stream on the PulseAudio server; the server's client thread
// pulls the samples as its buffer empties (20 ms at a time), told how long
// before they are heard.
class PulsePlayout {
public:
    using Pull = std::function<void(std::int16_t* out, std::size_t count, std::chrono::microseconds ahead)>;

    // Plays on `device` (empty: the server's default); nullptr when the
    // server or the device cannot be reached. `lost` is called, on the
    // server's client thread, once the connection or the stream ends after
    // the start (the server went away, the stream was killed): nothing
    // plays from then on.
    static std::unique_ptr<PulsePlayout> start(const std::string& device, Pull pull,
                                               std::function<void()> lost = {});
    ~PulsePlayout();
    PulsePlayout(const PulsePlayout&) = delete;
    PulsePlayout& operator=(const PulsePlayout&) = delete;

    struct Impl;

private:
    explicit PulsePlayout(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// A thread that pulls 10 ms blocks at their pace and hands them on.
class PacedPlayout {
public:
    using Pull = std::function<void(std::int16_t* out, std::size_t count)>;
    using Deliver = std::function<void(const std::int16_t* samples, std::size_t count)>;

    PacedPlayout(Pull pull, Deliver deliver);
    ~PacedPlayout();
    PacedPlayout(const PacedPlayout&) = delete;
    PacedPlayout& operator=(const PacedPlayout&) = delete;

private:
    void run(Pull pull, Deliver deliver);

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace rtc
