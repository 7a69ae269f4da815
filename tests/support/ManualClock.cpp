/*
 * Keeps steady time, wall time and a queue of scheduled calls that move only through advance().
 * The queue is ordered by due time and then by order of scheduling, and advance() takes calls from
 * its front, setting the time to each one's due moment before running it. One mutex guards the
 * time and the queue, but is released while a call runs.
 */
#include "support/ManualClock.h"

#include <algorithm>
#include <cmath>

namespace testsupport {

namespace {

// Where the last clock of the process stopped: the next starts an hour
// later, so that times kept from one clock lie in the past of the next.
std::mutex lastEndMutex;
rt::SteadyTime lastEnd;

rt::SteadyTime startTime()
{
    std::lock_guard lock(lastEndMutex);
    // The first clock starts at 1000 h, since lastEnd is still 0; if it stops at 1002 h, the next
    // starts at 1003 h.
    return std::max(rt::SteadyTime(std::chrono::hours(1000)), lastEnd + std::chrono::hours(1));
}

} // namespace

ManualClock::ManualClock()
    : now_(startTime()),
      wallBase_(QDateTime(QDate(2026, 1, 15), QTime(9, 0))),
      wallBaseSteady_(now_)
{
    rt::setClock(this);
}

ManualClock::~ManualClock()
{
    // Uninstalled first, so the process clock no longer points here while the rest is torn down.
    rt::setClock(nullptr);
    // Calls that can no longer fall due: their handles no longer count as active.
    std::lock_guard lock(mutex_);
    for (auto& [key, e] : entries_)
        e.state->cancelled = true;
    std::lock_guard endLock(lastEndMutex);
    lastEnd = std::max(lastEnd, now_);
}

rt::SteadyTime ManualClock::steadyNow() const
{
    std::lock_guard lock(mutex_);
    return now_;
}

QDateTime ManualClock::wallNow() const
{
    std::lock_guard lock(mutex_);
    // Wall time is the base plus the steady time passed since it was set: a base of 9:00 and 90 s
    // of advance give 9:01:30.
    return wallBase_.addMSecs(
        std::chrono::duration_cast<std::chrono::milliseconds>(now_ - wallBaseSteady_).count());
}

void ManualClock::setWallTime(const QDateTime& t)
{
    std::lock_guard lock(mutex_);
    wallBase_ = t;
    wallBaseSteady_ = now_;
}

rt::TimerHandle ManualClock::schedule(rt::Millis delay, rt::Millis interval, QObject* context,
                                      std::function<void()> fn)
{
    auto state = std::make_shared<rt::TimerHandle::State>();
    std::lock_guard lock(mutex_);
    // A negative delay counts as 0. Such a call does not run here but in the next advance(), even
    // advance(0).
    const auto due = now_ + std::max(delay, rt::Millis(0));
    entries_.emplace(std::make_pair(due, ++seq_),
                     Entry{due, now_, interval, QPointer<QObject>(context), context != nullptr,
                           std::move(fn), state});
    return rt::TimerHandle(state);
}

void ManualClock::advance(rt::Millis by)
{
    rt::SteadyTime target;
    {
        std::lock_guard lock(mutex_);
        target = now_ + by;
    }
    for (;;) {
        Entry entry;
        {
            std::lock_guard lock(mutex_);
            // Drop cancelled calls and calls whose context is gone.
            for (auto it = entries_.begin(); it != entries_.end();) {
                const auto& e = it->second;
                if (e.state->cancelled || (e.hasContext && !e.context))
                    it = entries_.erase(it);
                else
                    ++it;
            }
            // A call due exactly at the target still runs; time then ends on the target, not on
            // the last call's due time.
            if (entries_.empty() || entries_.begin()->first.first > target) {
                now_ = target;
                return;
            }
            auto it = entries_.begin();
            entry = std::move(it->second);
            entries_.erase(it);
            now_ = entry.due;
            if (entry.interval.count() > 0) {
                // The next round is queued before the callback runs and shares its state, so
                // cancelling from inside the callback stops it. With an interval of 100 ms,
                // advance(250) runs it at 100 and 200 and leaves 300 waiting.
                Entry again = entry;
                again.due = entry.due + entry.interval;
                again.scheduledAt = entry.due;
                entries_.emplace(std::make_pair(again.due, ++seq_), std::move(again));
            } else {
                entry.state->finished = true;
            }
        }
        // Runs without the mutex, so the callback can read the time, schedule or cancel. What it
        // schedules up to the target still runs in this advance().
        if (entry.fn)
            entry.fn();
    }
}

void ManualClock::advanceSeconds(double seconds)
{
    advance(rt::Millis(std::llround(seconds * 1000.0)));
}

int ManualClock::pendingCount() const
{
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& [key, e] : entries_)
        if (!e.state->cancelled && !(e.hasContext && !e.context))
            ++n;
    return n;
}

std::vector<rt::Millis> ManualClock::pendingDelays() const
{
    std::lock_guard lock(mutex_);
    std::vector<rt::Millis> out;
    // The order is by due time, not by delay. A repeating call that has run shows its interval, as
    // scheduledAt moved to its last due time.
    for (const auto& [key, e] : entries_)
        if (!e.state->cancelled && !(e.hasContext && !e.context))
            out.push_back(std::chrono::duration_cast<rt::Millis>(e.due - e.scheduledAt));
    return out;
}

} // namespace testsupport
