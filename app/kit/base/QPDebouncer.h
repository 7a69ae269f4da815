#pragma once

#include "runtime/Clock.h"

#include <QPointer>

#include <functional>

class QObject;

// Runs only the last of a burst of calls, `delay` seconds after it, on the
// main thread. A call while one is pending replaces it. With a context, calls
// end with it: none runs once the context is gone.
class QPDebouncer {
public:
    explicit QPDebouncer(double delay, QObject* context = nullptr);
    ~QPDebouncer();

    QPDebouncer(const QPDebouncer&) = delete;
    QPDebouncer& operator=(const QPDebouncer&) = delete;

    void call(std::function<void()> action);
    void cancel();
    bool isPending() const { return workItem.isActive(); }

    const double delay;

private:
    rt::TimerHandle workItem;
    QPointer<QObject> context_;
    const bool hasContext_;
};
