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

// The ticks of every pass measure_passes has timed since the program
// started: the run driver takes differences to know a test's timed time.
std::uint64_t measured_ticks_total();

// The same passes' time from the clock before its rounding to ticks
// (ticks_latest_exact_seconds), in seconds: the paired comparison of two
// builds divides their work by it, where one tick in 60 would otherwise be
// noise. A pass whose exact length is unknown adds its ticks' seconds.
double measured_exact_seconds_total();

// The work (the numerator of each score: iterations, operations, ...) of
// every measured call of a runner since the program started, which the
// runner skeleton adds after each call. With the exact seconds it gives a
// score of passes too short to tick, whose tick score is 0.
double measured_work_total();
void add_measured_work(double work);

// The wall seconds the runners have spent in calibration searches since the
// program started; the run driver takes differences, as with
// measured_ticks_total. The runner skeleton adds each search's time.
double calibration_seconds_total();
void add_calibration_seconds(double seconds);

// Repeats `pass` at `count` until the summed ticks, in whole seconds, reach
// min_seconds (at least one pass). Returns the summed ticks; *passes
// receives the number of passes made.

std::uint32_t measure_passes(std::uint32_t min_seconds, std::uint32_t count,
                             PassAtCount pass, void* context, double* passes);
