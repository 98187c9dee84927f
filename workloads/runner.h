// The skeleton every runner shares: calibrate the count if no count is set,
// acquire what the measured passes need, measure, release, and return the
// measurement. Each runner passes in only its own steps.
#pragma once

#include <cstdint>

#include "support/calibration.h"
#include "support/keyword.h"
#include "workloads/workload.h"

// The steps of one runner call. Every callback gets `context`. The passes
// are called exactly as measure_passes and calibrate_count call them, so the
// timed regions are those of the pass functions alone.
struct RunnerSteps {
  SettingField count;  // the record's count field, which calibration sets
  CalibrationGrid grid;
  // The search over `grid`; nullptr: calibrate_count.
  std::uint32_t (*search)(const CalibrationGrid& grid, PassAtCount pass, void* context);
  // One calibration attempt at a count, acquiring and releasing whatever
  // that count needs itself.
  PassAtCount calibration_pass;
  PassAtCount measured_pass;
  void* context;
  // When the search finds no count: returns the count to take instead
  // (without a pass at it), or reports and ends the run.
  std::uint32_t (*no_count_found)(void* context);
  // Before the measured passes: acquires what `count` needs. nullptr: nothing.
  void (*acquire)(std::uint32_t count, void* context);
  // After them: releases everything the call holds. nullptr: nothing.
  void (*release)(void* context);
  // The work `passes` passes at `count` did, in the rate's unit. nullptr:
  // passes x count.
  double (*work_done)(double passes, std::uint32_t count, void* context);
};

// Runs the skeleton for `workload`, whose record holds the count field;
// returns the measurement, leaves its rate in iterations_per_sec too and
// marks the record calibrated. A count not yet found reads 0 while the
// search runs.
PassResult run_workload_passes(const Workload& workload, const RunnerSteps& steps);
