#include "runtime/Clock.h"

#include "runtime/MainThread.h"

#include <QPointer>
#include <QThread>
#include <QTimer>

#include <shared_mutex>

namespace rt {

void TimerHandle::cancel() const
{
    if (!state_ || state_->cancelled.exchange(true))
        return;
    std::function<void()> stop;
    {
        std::lock_guard lock(state_->mutex);
        stop.swap(state_->stop);
    }
    if (stop)
        stop();
}

bool TimerHandle::isActive() const
{
    return state_ && !state_->cancelled.load() && !state_->finished.load();
}

Clock::~Clock() = default;

namespace {

class SystemClock final : public Clock {
public:
    // `onMain`: timers run on the main thread, else on the thread that schedules.
    explicit SystemClock(bool onMain) : onMain_(onMain) {}

    SteadyTime steadyNow() const override { return std::chrono::steady_clock::now(); }
    QDateTime wallNow() const override { return QDateTime::currentDateTime(); }

    TimerHandle schedule(Millis delay, Millis interval, QObject* context,
                         std::function<void()> fn) override
    {
        auto state = std::make_shared<TimerHandle::State>();
        const bool hasContext = context != nullptr;
        QPointer<QObject> guard(context);
        auto start = [state, delay, interval, hasContext, guard, onMain = onMain_, fn = std::move(fn)]() mutable {
            if (state->cancelled || (hasContext && !guard))
                return;
            // A context on this thread owns its timers, so they go with it.
            QObject* owner = hasContext && guard->thread() == QThread::currentThread() ? guard.data() : nullptr;
            auto* timer = new QTimer(owner);
            timer->setTimerType(Qt::PreciseTimer);
            timer->setSingleShot(interval.count() <= 0);
            QPointer<QTimer> timerGuard(timer);
            {
                std::lock_guard lock(state->mutex);
                QThread* timerThread = QThread::currentThread();
                state->stop = [timerGuard, onMain, timerThread] {
                    const auto drop = [timerGuard] {
                        if (timerGuard)
                            timerGuard->deleteLater();
                    };
                    if (onMain)
                        rt::onMain(drop);
                    else if (QThread::currentThread() == timerThread)
                        drop();
                    // Cancelled from elsewhere: it goes when it fires, or with its context.
                };
            }
            const bool repeating = interval.count() > 0;
            QObject::connect(timer, &QTimer::timeout, timer,
                             [state, timer, hasContext, guard, fn, repeating, interval] {
                                 if (state->cancelled || (hasContext && !guard)) {
                                     timer->deleteLater();
                                     return;
                                 }
                                 if (repeating) {
                                     if (timer->interval() != int(interval.count()))
                                         timer->setInterval(int(interval.count()));
                                 } else {
                                     state->finished = true;
                                     timer->deleteLater();
                                 }
                                 fn();
                             });
            timer->start(int(delay.count()));
        };
        if (onMain_)
            rt::onMain(std::move(start));
        else
            start();
        return TimerHandle(state);
    }

private:
    const bool onMain_;
};

SystemClock& theSystemClock()
{
    static SystemClock c(true);
    return c;
}

std::atomic<Clock*> installed{nullptr};
// Held while a thread reads the time: a clock taken out is read by nobody
// once setClock returns, so its owner may destroy it.
std::shared_mutex reading;

} // namespace

Clock& clock()
{
    Clock* c = installed.load();
    return c ? *c : theSystemClock();
}

Clock& systemClock() { return theSystemClock(); }

Clock& threadClock()
{
    static SystemClock c(false);
    return c;
}

void setClock(Clock* c)
{
    std::unique_lock lock(reading);
    installed.store(c);
}

SteadyTime monotonicNow()
{
    std::shared_lock lock(reading);
    return clock().steadyNow();
}

QDateTime now()
{
    std::shared_lock lock(reading);
    return clock().wallNow();
}

TimerHandle after(Millis delay, QObject* context, std::function<void()> fn)
{
    return clock().schedule(delay, Millis(0), context, std::move(fn));
}

TimerHandle every(Millis interval, QObject* context, std::function<void()> fn, Millis firstDelay)
{
    return clock().schedule(firstDelay, interval, context, std::move(fn));
}

} // namespace rt
