#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace rtc {

// Removes from the microphone's sound what it hears of the loudspeaker, 10 ms
// at a time at 48 kHz mono, with Debian's webrtc-audio-processing library:
// its high-pass filter and echo canceller with the extended filter and its
// own estimate of the echo's delay, and its suppressor (at its strongest) of
// what the filter leaves. Its output is sent only while the microphone is
// found to hear the loudspeaker (what was played explains most of what it
// hears, at a delay of up to 500 ms found by the two sounds' phase
// correlation), and where the microphone holds plainly more than the echo
// expected there, or a little more and the library keeps some of it (the
// near end talks), the microphone's own sound is sent;
// elsewhere at most -40 dB of the microphone goes out: where it hears no
// echo nothing is changed, and the near voice goes through while both talk.
// Output lags input by about 18 ms.
class EchoCanceller {
public:
    static constexpr int kBlock = 480;

    EchoCanceller();
    ~EchoCanceller();
    EchoCanceller(const EchoCanceller&) = delete;
    EchoCanceller& operator=(const EchoCanceller&) = delete;

    // `played`: what the loudspeaker played, lined up so that its echo in
    // `mic` comes no earlier than in it.
    void process(const std::int16_t* mic, const std::int16_t* played, std::int16_t* out);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace rtc
