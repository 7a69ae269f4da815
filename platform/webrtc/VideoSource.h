#pragma once

#include "webrtc/VideoFrame.h"

#include <functional>
#include <mutex>
#include <vector>

namespace rtc {

// The application's video source: whoever captures (camera, desktop, a test
// pattern) pushes frames; every video track made on it, and any preview,
// receives them.
class VideoSource {
public:
    using FrameSink = std::function<void(const VideoFrame&)>;

    VideoSource() = default;
    VideoSource(const VideoSource&) = delete;
    VideoSource& operator=(const VideoSource&) = delete;

    // Any thread. Sinks run on the calling thread, outside any lock.
    void pushFrame(const VideoFrame& frame);

    // Returns an id for removeSink. A sink may still be running once on
    // another thread when removeSink returns.
    int addSink(FrameSink sink);
    void removeSink(int id);
    int sinkCount() const;
    std::int64_t framesPushed() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<int, std::shared_ptr<FrameSink>>> sinks_;
    int nextId_ = 1;
    std::int64_t pushed_ = 0;
};

} // namespace rtc
