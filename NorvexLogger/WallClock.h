#pragma once

#include "NorvexLogger/NorvexLogger.h"

#include <QDateTime>

#include <functional>

namespace norvex {

// Source of the current time for event timestamps and the day of log files.
using WallClockFunction = std::function<QDateTime()>;

// Replaces the time source (tests); an empty function restores the system clock.
NORVEX_EXPORT void setWallClock(WallClockFunction clock);
NORVEX_EXPORT QDateTime wallNow();

} // namespace norvex
