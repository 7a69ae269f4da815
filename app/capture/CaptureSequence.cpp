/*
 * Passes captured items between threads through a channel with a single slot, which both ends
 * share. The producer fills the slot or marks the end and wakes the waiters; the consumer sleeps
 * until either has happened. The channel's state is read and written under its mutex.
 */
#include "capture/CaptureSequence.h"

namespace capturedetail {

struct CaptureChannel {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<CaptureData> newest;
    bool finished = false;
    std::optional<CaptureError> error;
};

} // namespace capturedetail

using capturedetail::CaptureChannel;

std::pair<CaptureSequence, CaptureContinuation> CaptureSequence::make()
{
    auto channel = std::make_shared<CaptureChannel>();
    return {CaptureSequence(channel), CaptureContinuation(channel)};
}

void CaptureContinuation::yield(const CaptureData& item) const
{
    if (!channel_)
        return;
    {
        std::lock_guard lock(channel_->mutex);
        if (channel_->finished)
            return;
        // Video and audio share the slot, so an audio item can replace a frame nobody has taken.
        channel_->newest = item;
    }
    channel_->changed.notify_all();
}

void CaptureContinuation::finish(std::optional<CaptureError> error) const
{
    if (!channel_)
        return;
    {
        std::lock_guard lock(channel_->mutex);
        if (channel_->finished)
            return;
        channel_->finished = true;
        channel_->error = std::move(error);
    }
    channel_->changed.notify_all();
}

bool CaptureContinuation::isFinished() const
{
    if (!channel_)
        return true;
    std::lock_guard lock(channel_->mutex);
    return channel_->finished;
}

CaptureSequence::Next CaptureSequence::next(std::optional<std::chrono::milliseconds> timeout) const
{
    Next result;
    if (!channel_)
        return result;
    std::unique_lock lock(channel_->mutex);
    // Checked again on each wake, so a spurious wake or an item already taken by another waiter
    // does not end the wait.
    const auto ready = [this] { return channel_->newest.has_value() || channel_->finished; };
    if (timeout) {
        if (!channel_->changed.wait_for(lock, *timeout, ready)) {
            result.step = Step::timedOut;
            return result;
        }
    } else {
        channel_->changed.wait(lock, ready);
    }
    if (channel_->newest) {
        result.step = Step::item;
        result.item = std::move(*channel_->newest);
        channel_->newest.reset();
        return result;
    }
    if (channel_->error) {
        result.step = Step::failed;
        // Copied, not moved: the end stays in the channel, and a later call gets the same error
        // again.
        result.error = *channel_->error;
    } else {
        result.step = Step::finished;
    }
    return result;
}
