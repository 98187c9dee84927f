// Calibration search and measurement loop shared by the workload runners.
#include "support/calibration.h"

#include "support/run_settings.h"
#include "support/ticks.h"

namespace {

// The program's running totals, read by the driver through differences.
struct PassTotals {
  std::uint64_t measured_ticks = 0;
  double calibration_seconds = 0.0;
};
PassTotals totals;

}  // namespace

std::uint64_t measured_ticks_total() { return totals.measured_ticks; }

double calibration_seconds_total() { return totals.calibration_seconds; }

void add_calibration_seconds(double seconds) { totals.calibration_seconds += seconds; }

bool pass_is_long_enough(std::uint32_t ticks) {
  return ticks > static_cast<std::uint32_t>(min_pass_ticks);
}

std::uint32_t calibrate_count(const CalibrationGrid& grid, PassAtCount pass,
                              void* context) {
  if (grid.first > grid.last) return 0;
  const std::uint32_t last_index = (grid.last - grid.first) / grid.step;
  auto count_at = [&](std::uint32_t index) { return grid.first + index * grid.step; };
  auto slow_enough = [&](std::uint32_t index) {
    return pass_is_long_enough(pass(count_at(index), context));
  };

  if (slow_enough(0)) return count_at(0);
  // Invariant: `fast` is too fast; search ahead by doubling the index.
  std::uint32_t fast = 0;
  std::uint32_t slow = 0;
  std::uint32_t next = 1;
  for (;;) {
    if (next > last_index) return 0;  // only when last_index is 0
    if (slow_enough(next)) {
      slow = next;
      break;
    }
    fast = next;
    if (next == last_index) return 0;
    next = next > last_index / 2 ? last_index : next * 2;
  }
  // Invariant: fast < slow, `fast` too fast, `slow` slow enough.
  while (slow - fast > 1) {
    const std::uint32_t middle = fast + (slow - fast) / 2;
    if (slow_enough(middle)) {
      slow = middle;
    } else {
      fast = middle;
    }
  }
  return count_at(slow);
}

double rate_per_second(double work, std::uint32_t ticks) {
  if (ticks == 0) return 0.0;
  return work / ticks_to_seconds(ticks);
}

std::uint32_t measure_passes(std::uint32_t min_seconds, std::uint32_t count,
                             PassAtCount pass, void* context, double* passes) {
  std::uint32_t total = 0;
  double made = 0.0;
  do {
    total += pass(count, context);
    made += 1.0;
  } while (min_seconds > ticks_to_whole_seconds(total));
  *passes = made;
  totals.measured_ticks += total;
  return total;
}
