#include "media/TimingReport.h"

#include <QtGlobal>

#include <ctime>

namespace timing {

bool enabled()
{
    static const bool on = qEnvironmentVariableIsSet("ZT_TIMING_REPORT");
    return on;
}

double monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

} // namespace timing
