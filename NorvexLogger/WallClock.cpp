#include "NorvexLogger/WallClock.h"

#include <mutex>

namespace norvex {

namespace {

std::mutex& clockMutex()
{
    static std::mutex m;
    return m;
}

WallClockFunction& clockFunction()
{
    static WallClockFunction f;
    return f;
}

} // namespace

void setWallClock(WallClockFunction clock)
{
    std::lock_guard lock(clockMutex());
    clockFunction() = std::move(clock);
}

QDateTime wallNow()
{
    WallClockFunction f;
    {
        std::lock_guard lock(clockMutex());
        f = clockFunction();
    }
    return f ? f() : QDateTime::currentDateTimeUtc();
}

} // namespace norvex
