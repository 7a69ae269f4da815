#include "media/RtcIceRestartWatch.h"

RtcIceRestartWatch::RtcIceRestartWatch(rt::Clock* clock, std::function<void()> attempt)
    : clock_(clock), attempt_(std::move(attempt))
{
}

RtcIceRestartWatch::~RtcIceRestartWatch()
{
    stop();
}

void RtcIceRestartWatch::onConnectionChange(rtc::PeerConnectionState state)
{
    std::lock_guard lock(mutex_);
    if (stopped_)
        return;
    if (state == rtc::PeerConnectionState::Connected || state == rtc::PeerConnectionState::Failed ||
        state == rtc::PeerConnectionState::Closed) {
        // Back, or past saving: a failed connection is the caller's to end.
        cancelLocked();
        return;
    }
    // A restart's own checks pass through "connecting": attempts go on.
    if (state != rtc::PeerConnectionState::Disconnected)
        return;
    if (timer_.isActive())
        return;
    rt::Clock& clock = clock_ ? *clock_ : rt::clock();
    // A copy of the attempt: stop() may run meanwhile on another thread.
    timer_ = clock.schedule(rt::Millis(0), kRetryInterval, nullptr, [attempt = attempt_] { attempt(); });
}

void RtcIceRestartWatch::stop()
{
    std::lock_guard lock(mutex_);
    stopped_ = true;
    cancelLocked();
}

void RtcIceRestartWatch::cancelLocked()
{
    timer_.cancel();
    timer_ = {};
}
