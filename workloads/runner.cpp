// The runner skeleton shared by the workloads.
#include "workloads/runner.h"

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

void run_workload_passes(const Workload& workload, const RunnerSteps& steps) {
  if (*workload.calibrated == 0) {
    const Clock::time_point start = Clock::now();
    set_setting_field(steps.count, 0);
    const std::uint32_t found =
        steps.search != nullptr
            ? steps.search(steps.grid, steps.calibration_pass, steps.context)
            : calibrate_count(steps.grid, steps.calibration_pass, steps.context);
    set_setting_field(steps.count,
                      found != 0 ? found : steps.no_count_found(steps.context));
    add_calibration_seconds(seconds_since(start));
  }
  const auto count = static_cast<std::uint32_t>(setting_field_value(steps.count));
  if (steps.acquire != nullptr) steps.acquire(count, steps.context);

  double passes = 0.0;
  const std::uint32_t ticks = measure_passes(*workload.min_seconds, count,
                                             steps.measured_pass, steps.context, &passes);
  if (steps.release != nullptr) steps.release(steps.context);

  const double work = steps.work_done != nullptr
                          ? steps.work_done(passes, count, steps.context)
                          : passes * count;
  *workload.iterations_per_sec = rate_per_second(work, ticks);
  add_measured_work(work);
  if (*workload.calibrated == 0) *workload.calibrated = 1;
}
