// Calibration search and measurement loop shared by the workload runners.
#include "support/calibration.h"

#include <algorithm>
#include <cmath>

#include "support/run_settings.h"
#include "support/ticks.h"

bool pass_is_long_enough(std::uint32_t ticks) {
  return ticks > static_cast<std::uint32_t>(min_pass_ticks);
}

std::uint32_t calibrate_count(const CalibrationGrid& grid, PassAtCount pass,
                              void* context) {
  if (grid.first > grid.last) return 0;
  const std::uint32_t last_index = (grid.last - grid.first) / grid.step;
  auto count_at = [&](std::uint32_t index) { return grid.first + index * grid.step; };
  // A pass must exceed min_pass_ticks; a pass of at least a quarter of that
  // (and at least 10 ticks, so the clock's one-tick error stays small) is
  // long enough to predict from.
  const double wanted = static_cast<double>(static_cast<std::uint32_t>(min_pass_ticks)) + 1.0;
  const double predictable = std::max(wanted / 4.0, 10.0);

  std::uint32_t index = 0;
  for (;;) {
    const std::uint32_t count = count_at(index);
    const std::uint32_t ticks = pass(count, context);
    if (pass_is_long_enough(ticks)) return count;
    if (index == last_index) return 0;
    double next = index == 0 ? 1.0 : 2.0 * index;  // double the grid index
    if (ticks >= predictable) {
      // Pass time grows in proportion to the count: aim 5% past the
      // minimum, onto the grid's next count, and never back.
      const double predicted = count * (wanted * 1.05 / ticks);
      next = std::max(std::ceil((predicted - grid.first) / grid.step), index + 1.0);
    }
    index = next >= last_index ? last_index : static_cast<std::uint32_t>(next);
  }
}

double rate_per_second(double work, std::uint32_t ticks) {
  if (ticks == 0) return 0.0;
  return work / ticks_to_seconds(ticks);
}

MeasuredPasses measure_passes(std::uint32_t min_seconds, std::uint32_t count,
                              PassAtCount pass, void* context) {
  MeasuredPasses measured;
  bool oncpu_known = true;
  do {
    const std::uint32_t ticks = pass(count, context);
    measured.ticks += ticks;
    const double exact = ticks_latest_exact_seconds();
    measured.exact_seconds += exact >= 0.0 ? exact : ticks_to_seconds(ticks);
    const double oncpu = ticks_latest_oncpu_seconds();
    oncpu_known = oncpu_known && oncpu >= 0.0;
    measured.oncpu_seconds += oncpu;
    measured.passes += 1.0;
  } while (min_seconds > ticks_to_whole_seconds(measured.ticks));
  if (!oncpu_known) measured.oncpu_seconds = -1.0;
  return measured;
}
