#include "webrtc/VideoSource.h"

#include <algorithm>

namespace rtc {

void VideoSource::pushFrame(const VideoFrame& frame)
{
    std::vector<std::shared_ptr<FrameSink>> sinks;
    {
        std::lock_guard lock(mutex_);
        ++pushed_;
        sinks.reserve(sinks_.size());
        for (const auto& [id, sink] : sinks_)
            sinks.push_back(sink);
    }
    for (const auto& sink : sinks)
        (*sink)(frame);
}

int VideoSource::addSink(FrameSink sink)
{
    std::lock_guard lock(mutex_);
    const int id = nextId_++;
    sinks_.emplace_back(id, std::make_shared<FrameSink>(std::move(sink)));
    return id;
}

void VideoSource::removeSink(int id)
{
    std::shared_ptr<FrameSink> removed; // released outside the lock
    std::lock_guard lock(mutex_);
    auto it = std::find_if(sinks_.begin(), sinks_.end(), [id](const auto& e) { return e.first == id; });
    if (it != sinks_.end()) {
        removed = std::move(it->second);
        sinks_.erase(it);
    }
}

int VideoSource::sinkCount() const
{
    std::lock_guard lock(mutex_);
    return int(sinks_.size());
}

std::int64_t VideoSource::framesPushed() const
{
    std::lock_guard lock(mutex_);
    return pushed_;
}

} // namespace rtc
