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
#include <string>
#include <thread>
#include <vector>

namespace rtc {

// 48 kHz mono 16-bit streams, mixed by adding with saturation.
class PlayoutMixer {
public:
    // What a stream keeps at most; older samples go first.
    static constexpr std::size_t kMaxQueued = 48000 / 5;

    int open();
    void close(int stream);
    // Queued while an output takes them; dropped otherwise.
    void write(int stream, const std::int16_t* samples, std::size_t count);
    // `count` mixed samples of every stream (silence where a stream has
    // none yet). Output threads.
    void mix(std::int16_t* out, std::size_t count);
    void setTaken(bool taken);
    int streamCount() const;

private:
    struct Queue {
        std::vector<std::int16_t> ring = std::vector<std::int16_t>(kMaxQueued);
        std::size_t head = 0;
        std::size_t size = 0;
    };
    mutable std::mutex mutex_;
    std::map<int, Queue> queues_;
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
