#pragma once

#include "runtime/Clock.h"

#include <QPointer>

#include <map>
#include <mutex>

namespace testsupport {

// A clock that only moves when told to. Installs itself as the process clock
// for its lifetime. Scheduled calls run inside advance(), on the calling thread
// (tests call it on the main thread), in time order. Calls still pending when
// it goes are cancelled; the next clock starts later than this one stopped.
class ManualClock final : public rt::Clock {
public:
    ManualClock();
    ~ManualClock() override;

    rt::SteadyTime steadyNow() const override;
    QDateTime wallNow() const override;
    rt::TimerHandle schedule(rt::Millis delay, rt::Millis interval, QObject* context,
                             std::function<void()> fn) override;

    // Moves time forward, running every call that falls due on the way.
    void advance(rt::Millis by);
    void advanceSeconds(double seconds);
    void setWallTime(const QDateTime& t);
    // Scheduled calls not yet run (repeating ones count once).
    int pendingCount() const;
    // Delays (from the time of scheduling) of the pending calls, soonest first.
    std::vector<rt::Millis> pendingDelays() const;

private:
    struct Entry {
        rt::SteadyTime due;
        rt::SteadyTime scheduledAt;
        rt::Millis interval;
        QPointer<QObject> context;
        bool hasContext;
        std::function<void()> fn;
        std::shared_ptr<rt::TimerHandle::State> state;
    };

    mutable std::mutex mutex_;
    rt::SteadyTime now_;
    QDateTime wallBase_;
    rt::SteadyTime wallBaseSteady_;
    std::multimap<std::pair<rt::SteadyTime, std::uint64_t>, Entry> entries_;
    std::uint64_t seq_ = 0;
};

} // namespace testsupport
