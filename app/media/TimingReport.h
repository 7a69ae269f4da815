#pragma once

// Timing lines for a benchmark: with ZT_TIMING_REPORT set in the environment,
// steps and painted frames are printed on the system's monotonic clock, the
// clock of the benchmark's own stamps.
namespace timing {

bool enabled();
double monotonicMs();

} // namespace timing
