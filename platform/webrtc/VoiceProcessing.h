#pragma once

#include <gst/gst.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace rtc {

// The capture's voice processing (48 kHz mono 16-bit): the echo canceller
// (EchoCanceller) on what enters the sound library's element, which then
// suppresses noise, controls the gain and filters the lowest frequencies,
// its own echo canceller off: left on its own where the microphone hears no
// echo, it fills what is sent with noise and the far end's sound over
// minutes.
class VoiceProcessing {
public:
    // The elements for a pipeline description, between the raw capture and
    // its sink; empty when the sound library's element is missing.
    static std::string description();

    VoiceProcessing();
    ~VoiceProcessing();
    VoiceProcessing(const VoiceProcessing&) = delete;
    VoiceProcessing& operator=(const VoiceProcessing&) = delete;

    // Cancels the echo in every buffer that enters the description's
    // elements in `pipeline`: false when they are not there. The buffers'
    // times are running times of the clock `hearPlayout` is stamped on.
    bool attach(GstElement* pipeline);

    // Output threads: samples the loudspeaker is about to play, and the
    // running time at which the first of them is heard.
    void hearPlayout(const std::int16_t* samples, std::size_t count, GstClockTime heardAt);

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

} // namespace rtc
