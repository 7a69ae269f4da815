#pragma once

// Timing lines for a benchmark: with ZT_TIMING_REPORT set in the environment,
// steps and painted frames are printed on the system's monotonic clock, the
// clock of the benchmark's own stamps.
namespace timing {

bool enabled();
double monotonicMs();
// Prints `utf8` as a line to standard output, time-stamped when enabled.
void printLine(const char* utf8);

} // namespace timing
