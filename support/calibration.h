// Calibration and measurement loops shared by the workload runners.
#pragma once

#include <cstdint>

// One timed pass of a workload at a given count (arrays, loops, operations,
// ...). Returns the pass's ticks. The context carries the workload's own
// state; the function acquires whatever the count needs and releases it.
using PassAtCount = std::uint32_t (*)(std::uint32_t count, void* context);

// The counts a workload may try: first, first + step, ... up to last
// (inclusive; last is rounded down onto the grid). first >= 1, step >= 1.
struct CalibrationGrid {
  std::uint32_t first;
  std::uint32_t step;
  std::uint32_t last;
};

// Finds a count on the grid whose pass takes more than min_pass_ticks
// ticks, or returns 0 when none up to `last` does. Since pass time grows with
// the count, the count found is the first such count on the grid or a
// little larger (about 5%), and its pass was seen to be long enough.
//
// A walk along the grid costs time quadratic in the count; doubling and
// bisecting costs a dozen passes near the minimum. This search doubles the
// grid index only while passes are too short to time well, then predicts
// the count from the last pass's ticks and checks it with one pass (a pass
// still too short predicts again, from its own longer time): about two
// minimum passes in all. No pass is ever run beyond `last`.
std::uint32_t calibrate_count(const CalibrationGrid& grid, PassAtCount pass,
                              void* context);

// True when a pass of `ticks` ends calibration.
bool pass_is_long_enough(std::uint32_t ticks);

// Iterations per second of `work` done in `ticks`; 0.0 when no tick was
// measured (possible only with min_seconds 0 and very short passes), never
// a division by zero.
double rate_per_second(double work, std::uint32_t ticks);

// What measure_passes timed, as one value: the summed ticks, the same
// passes' time from the clock before its rounding to ticks
// (ticks_latest_exact_seconds; a pass whose exact length is unknown adds its
// ticks' seconds), the thread's on-CPU time over exactly those passes
// (ticks_latest_oncpu_seconds; negative when any pass's is unknown), and the
// number of passes.
struct MeasuredPasses {
  std::uint32_t ticks = 0;
  double exact_seconds = 0.0;
  double oncpu_seconds = 0.0;
  double passes = 0.0;
};

// Repeats `pass` at `count` until the summed ticks, in whole seconds, reach
// min_seconds (at least one pass).
MeasuredPasses measure_passes(std::uint32_t min_seconds, std::uint32_t count,
                              PassAtCount pass, void* context);
