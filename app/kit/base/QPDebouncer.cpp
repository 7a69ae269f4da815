#include "kit/base/QPDebouncer.h"

#include <cmath>

QPDebouncer::QPDebouncer(double delay, QObject* context)
    : delay(delay), context_(context), hasContext_(context != nullptr)
{
}

QPDebouncer::~QPDebouncer() { cancel(); }

void QPDebouncer::call(std::function<void()> action)
{
    workItem.cancel();
    // The action usually works on its context: none runs once that is gone.
    if (hasContext_ && !context_)
        return;
    const auto ms = rt::Millis(std::llround(std::max(0.0, delay) * 1000.0));
    workItem = rt::after(ms, context_.data(), std::move(action));
}

void QPDebouncer::cancel() { workItem.cancel(); }
