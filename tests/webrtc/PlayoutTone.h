#pragma once

// A received stream that brings a tone in real time, 10 ms at a time, as a
// decoder writes into the audio module's playout.

#include "webrtc/AudioDeviceModule.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

namespace webrtctest {

class PlayoutTone {
public:
    // Into `stream` of `adm`, which stays open after it.
    PlayoutTone(rtc::AudioDeviceModule& adm, int stream, double hz)
    {
        thread_ = std::thread([this, &adm, stream, hz] {
            std::vector<std::int16_t> block(480);
            std::size_t phase = 0;
            auto next = std::chrono::steady_clock::now();
            while (!stop_) {
                for (auto& v : block)
                    v = std::int16_t(0.5 * 32767 * std::sin(2 * std::numbers::pi * hz * double(phase++) / 48000));
                adm.writePlayout(stream, block.data(), block.size());
                next += std::chrono::milliseconds(10);
                std::this_thread::sleep_until(next);
            }
        });
    }
    ~PlayoutTone()
    {
        stop_ = true;
        thread_.join();
    }
    PlayoutTone(const PlayoutTone&) = delete;
    PlayoutTone& operator=(const PlayoutTone&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace webrtctest
