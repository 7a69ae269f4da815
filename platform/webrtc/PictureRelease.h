#pragma once

// Internal: shows the pictures a PictureHold keeps when they are due, on a
// thread of its own started with the first picture held.

#include "webrtc/PictureHold.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace rtc {

class PictureRelease {
public:
    using Show = std::function<void(const VideoFrame& frame, FrameSize decoded)>;

    explicit PictureRelease(Show show);
    ~PictureRelease();
    PictureRelease(const PictureRelease&) = delete;
    PictureRelease& operator=(const PictureRelease&) = delete;

    // Shows `frame` now (on the caller's thread) or once it is due; see
    // PictureHold::add.
    void add(const VideoFrame& frame, FrameSize decoded, PictureHold::Time arrival,
             std::optional<PictureHold::Delay> voice);
    // Nothing is shown once it returns; held pictures go. Idempotent.
    void stop();
    PictureHold::Delay hold() const;

private:
    void run();

    const Show show_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    PictureHold hold_;
    bool showing_ = false; // the thread shows pictures it took
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace rtc
