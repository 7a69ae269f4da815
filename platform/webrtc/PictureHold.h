#pragma once

// Internal: the decoded pictures of one received video, held back so that
// each is shown no earlier than the voice that came with it is heard.

#include "webrtc/VideoFrame.h"
#include "webrtc/VideoRenderer.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

namespace rtc {

// Each picture is due at its arrival plus the hold: the delay its sender's
// voice has from arrival to the ear (the picture's own from arrival to here
// counts in, as it passes while the picture waits). The hold follows that
// delay a few milliseconds a picture, never beyond kMaxHold, and eases to
// none without a voice. Pictures keep their order; none is dropped but the
// oldest beyond kMaxHeld. Times are the caller's (rt::clock()).
class PictureHold {
public:
    using Time = std::chrono::steady_clock::time_point;
    using Delay = std::chrono::microseconds;

    static constexpr Delay kMaxHold{300000};
    // What the hold changes by from one picture to the next at most.
    static constexpr Delay kMaxChange{5000};
    static constexpr std::size_t kMaxHeld = 30;

    struct Picture {
        VideoFrame frame;
        FrameSize decoded;
        Time due;
    };

    // `voice`: the voice's delay from arrival to the ear now (none: no voice
    // plays).
    void add(const VideoFrame& frame, FrameSize decoded, Time arrival, std::optional<Delay> voice);
    // The pictures due by `now`, oldest first.
    std::vector<Picture> takeDue(Time now);
    std::optional<Time> nextDue() const;
    Delay hold() const { return hold_; }
    std::size_t held() const { return pictures_.size(); }
    void clear() { pictures_.clear(); }

private:
    std::deque<Picture> pictures_;
    Delay hold_{0};
};

} // namespace rtc
