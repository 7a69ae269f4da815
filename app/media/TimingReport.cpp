#include "media/TimingReport.h"

#include "core/Log.h"

#include <QtGlobal>

#include <cstdio>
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

void printLine(const char* utf8)
{
    if (!enabled()) {
        Log::console(QString::fromUtf8(utf8));
        return;
    }
    std::printf("[monotonic %.3f ms] %s\n", monotonicMs(), utf8);
    std::fflush(stdout);
}

} // namespace timing
