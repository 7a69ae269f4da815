#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace rtc {

// Removes from the microphone's sound what it hears of the loudspeaker, 10 ms
// at a time at 48 kHz mono. A frequency-domain adaptive filter over 200 ms
// learns the echo path from what was played; its estimate is taken off only
// in the frequency bins where it plainly removes something, and what it
// leaves of the echo there is suppressed. Where the microphone hears no echo
// (a headset) nothing is taken off, so no adaptive filter's drift reaches
// what is sent. Output lags input by one block.
class EchoCanceller {
public:
    static constexpr int kBlock = 480;

    EchoCanceller();
    ~EchoCanceller();
    EchoCanceller(const EchoCanceller&) = delete;
    EchoCanceller& operator=(const EchoCanceller&) = delete;

    // `played`: what the loudspeaker played, lined up so that its echo in
    // `mic` comes no earlier than in it and at most 200 ms later.
    void process(const std::int16_t* mic, const std::int16_t* played, std::int16_t* out);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace rtc
