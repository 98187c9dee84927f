// The runner skeleton shared by the workloads.
#include "workloads/runner.h"

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

// Calibrates only when the record is unmarked, then acquires, measures and releases in that order,
// so acquire and release stay outside the measured passes.
PassResult run_workload_passes(const Workload& workload, const RunnerSteps& steps) {
  PassResult result;
  if (*workload.calibrated == 0) {
    const Clock::time_point start = Clock::now();
    set_setting_field(steps.count, 0);
    const std::uint32_t found =
        steps.search != nullptr
            ? steps.search(steps.grid, steps.calibration_pass, steps.context)
            : calibrate_count(steps.grid, steps.calibration_pass, steps.context);
    // The fallback is called only when the search returns 0, and its time counts as calibration
    // too.
    set_setting_field(steps.count,
                      found != 0 ? found : steps.no_count_found(steps.context));
    result.calibration_seconds = seconds_since(start);
  }
  // Reading the field back serves both paths: a count just calibrated and one already in the
  // record. In the second case calibration_seconds stays 0.
  const auto count = static_cast<std::uint32_t>(setting_field_value(steps.count));
  if (steps.acquire != nullptr) steps.acquire(count, steps.context);

  const MeasuredPasses measured =
      measure_passes(*workload.min_seconds, count, steps.measured_pass, steps.context);
  if (steps.release != nullptr) steps.release(steps.context);

  result.ticks = measured.ticks;
  result.exact_seconds = measured.exact_seconds;
  result.oncpu_seconds = measured.oncpu_seconds;
  result.passes = measured.passes;
  // Without a work_done callback, 10 passes at a count of 4 give 40 units of work.
  result.work = steps.work_done != nullptr
                    ? steps.work_done(measured.passes, count, steps.context)
                    : measured.passes * count;
  result.rate = rate_per_second(result.work, measured.ticks);
  *workload.iterations_per_sec = result.rate;
  // Marked only after measuring, so the next call skips the search and reuses the stored count. A
  // nonzero mark is left unchanged.
  if (*workload.calibrated == 0) *workload.calibrated = 1;
  return result;
}
