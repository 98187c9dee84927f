// FP emulation: timed sweeps of software floating-point additions,
// subtractions, multiplications and divisions over arrays of operands.
#pragma once

#include <cstdint>

#include "workloads/integer/soft_float.h"
#include "workloads/workload.h"

// The parameter record: it begins with `calibrated` and `min_seconds`,
// as every record does; the field order and widths are fixed.
struct FpEmulationParams {
  std::int32_t calibrated;
  std::uint32_t min_seconds;
  std::uint32_t array_length;
  std::uint32_t loop_count;   // sweeps per pass
  double iterations_per_sec;  // sweeps per second
};

extern FpEmulationParams fp_emulation_params;

// The operation of element i is fp_op_pattern[i % 16]: 0 add, 1 subtract
// (first - second), 2 multiply, 3 divide (first / second).
inline constexpr std::uint8_t fp_op_pattern[16] = {0, 0, 0, 0, 1, 1, 1, 1,
                                                   2, 2, 2, 2, 2, 3, 3, 3};

// Calibration doubles the sweeps per pass from 1 while the count stays at or
// below this bound, so the last count tried is 32768.
inline constexpr std::uint32_t fp_emulation_loop_bound = 49999;

PassResult run_fp_emulation();
// Element i of both arrays shares one numerator n: first = n / d1 and
// second = n / d2, drawing n, d1 and d2 in that order. The generator is
// continued, not reset.
void fill_fp_operands(SoftFloat* first, SoftFloat* second, std::uint32_t array_length);
// Runs `sweeps` sweeps (none for 0) writing results[i] from first[i] and
// second[i]; returns the elapsed ticks.
std::uint32_t time_fp_sweeps(const SoftFloat* first, const SoftFloat* second,
                             SoftFloat* results, std::uint32_t array_length,
                             std::uint32_t sweeps);

extern const Workload fp_emulation_workload;
