#pragma once

// The one seam through which code reads time and schedules delayed work, so
// that tests can replace it with a manual clock and never sleep.

#include <QDateTime>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

class QObject;

namespace rt {

using Millis = std::chrono::milliseconds;
using SteadyTime = std::chrono::steady_clock::time_point;

// Handle of one scheduled call. Copies share it.
class TimerHandle {
public:
    struct State {
        std::atomic<bool> cancelled{false};
        std::atomic<bool> finished{false};
        std::mutex mutex;
        std::function<void()> stop; // releases the clock's resources, any thread
    };

    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

    // Idempotent; a call already running finishes.
    void cancel() const;
    // Scheduled and neither cancelled nor (for a one-shot) fired.
    bool isActive() const;

private:
    std::shared_ptr<State> state_;
};

class Clock {
public:
    virtual ~Clock();

    virtual SteadyTime steadyNow() const = 0;
    virtual QDateTime wallNow() const = 0;

    // Calls `fn` on the main thread after `delay`, then every `interval` while
    // `interval` is above zero. The call is dropped once `context` (when given)
    // is destroyed or the handle is cancelled.
    virtual TimerHandle schedule(Millis delay, Millis interval, QObject* context,
                                 std::function<void()> fn) = 0;
};

// The process-wide clock: the system clock unless a test installed another.
Clock& clock();
// The system clock, whatever is installed.
Clock& systemClock();
// The system clock calling back on the thread that schedules (its event loop
// must run) instead of the main thread: for objects living on a thread of
// their own. Its timers are cancelled on that thread.
Clock& threadClock();
// Installs `c` (owned by the caller); nullptr restores the system clock.
// Waits for threads reading the time through the clock it replaces.
void setClock(Clock* c);

SteadyTime monotonicNow();
QDateTime now();

TimerHandle after(Millis delay, QObject* context, std::function<void()> fn);
TimerHandle every(Millis interval, QObject* context, std::function<void()> fn,
                  Millis firstDelay = Millis(0));

} // namespace rt
