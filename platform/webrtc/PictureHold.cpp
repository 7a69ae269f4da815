#include "webrtc/PictureHold.h"

#include <algorithm>

namespace rtc {

void PictureHold::add(const VideoFrame& frame, FrameSize decoded, Time arrival, std::optional<Delay> voice)
{
    const Delay goal = voice ? std::clamp(*voice, Delay{0}, kMaxHold) : Delay{0};
    hold_ = std::clamp(goal, hold_ - kMaxChange, hold_ + kMaxChange);
    Time due = arrival + hold_;
    if (!pictures_.empty())
        due = std::max(due, pictures_.back().due);
    pictures_.push_back({frame, decoded, due});
    // Behind beyond its bound: the oldest is due now.
    if (pictures_.size() > kMaxHeld)
        pictures_.front().due = std::min(pictures_.front().due, arrival);
}

std::vector<PictureHold::Picture> PictureHold::takeDue(Time now)
{
    std::vector<Picture> due;
    while (!pictures_.empty() && pictures_.front().due <= now) {
        due.push_back(std::move(pictures_.front()));
        pictures_.pop_front();
    }
    return due;
}

std::optional<PictureHold::Time> PictureHold::nextDue() const
{
    if (pictures_.empty())
        return std::nullopt;
    return pictures_.front().due;
}

} // namespace rtc
