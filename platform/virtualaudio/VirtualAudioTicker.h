#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

// A thread that calls its tick every period on CLOCK_MONOTONIC, sleeping to
// absolute deadlines. A late wake-up gives one tick, not a burst: missed
// deadlines are skipped, keeping the grid.
class VirtualAudioTicker {
public:
    using Tick = std::function<void(std::uint64_t nowNanoseconds)>;

    // `name` is the thread's name (cut to 15 characters).
    VirtualAudioTicker(std::string name, std::chrono::nanoseconds period);
    ~VirtualAudioTicker();
    VirtualAudioTicker(const VirtualAudioTicker&) = delete;
    VirtualAudioTicker& operator=(const VirtualAudioTicker&) = delete;

    // The first tick comes one period from now. A running ticker keeps going.
    void start(Tick tick);
    // Ends the ticks; waits for a running tick unless called from one.
    void stop();
    bool isRunning() const { return thread_.joinable(); }
    bool isCurrent() const { return thread_.get_id() == std::this_thread::get_id(); }

private:
    const std::string name_;
    const std::chrono::nanoseconds period_;
    // Shared with the thread, which may outlive a ticker stopped from a tick.
    std::shared_ptr<std::atomic<bool>> stopping_;
    std::thread thread_;
};
