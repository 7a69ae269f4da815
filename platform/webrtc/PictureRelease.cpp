#include "webrtc/PictureRelease.h"

#include "runtime/Clock.h"

#include <utility>
#include <vector>

namespace rtc {

PictureRelease::PictureRelease(Show show) : show_(std::move(show)) {}

PictureRelease::~PictureRelease()
{
    stop();
}

void PictureRelease::add(const VideoFrame& frame, FrameSize decoded, PictureHold::Time arrival,
                         std::optional<PictureHold::Delay> voice)
{
    std::vector<PictureHold::Picture> now;
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        hold_.add(frame, decoded, arrival, voice);
        // Due at once with none before it (and none the thread is showing):
        // shown here, without a hand-over.
        const auto t = rt::clock().steadyNow();
        if (!showing_ && hold_.held() == 1 && *hold_.nextDue() <= t) {
            now = hold_.takeDue(t);
        } else {
            if (!thread_.joinable())
                thread_ = std::thread([this] { run(); });
            wake_.notify_one();
            return;
        }
    }
    for (const auto& picture : now)
        show_(picture.frame, picture.decoded);
}

void PictureRelease::stop()
{
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        hold_.clear();
        thread = std::move(thread_);
    }
    wake_.notify_all();
    if (!thread.joinable())
        return;
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
    else
        thread.join();
}

PictureHold::Delay PictureRelease::hold() const
{
    std::lock_guard lock(mutex_);
    return hold_.hold();
}

void PictureRelease::run()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const auto next = hold_.nextDue();
        if (!next) {
            wake_.wait(lock, [this] { return stopping_ || hold_.held() > 0; });
            continue;
        }
        // Waited in real time: a picture is shown once its wait has passed
        // even where the process clock stands still (a test's).
        const auto now = rt::clock().steadyNow();
        if (*next > now && wake_.wait_for(lock, *next - now, [this, next] {
                return stopping_ || hold_.nextDue() != next;
            }))
            continue;
        std::vector<PictureHold::Picture> due = hold_.takeDue(std::max(rt::clock().steadyNow(), *next));
        showing_ = true;
        lock.unlock();
        for (const auto& picture : due)
            show_(picture.frame, picture.decoded);
        lock.lock();
        showing_ = false;
    }
}

} // namespace rtc
