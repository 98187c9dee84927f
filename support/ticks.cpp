// Tick timing: elapsed process time in hundredths of a second.
#include "support/ticks.h"

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// Read once during static initialisation, so tick 0 is (close to) process
// start. A monotonic clock: wall-clock adjustments never disturb a pass.
const Clock::time_point process_start = Clock::now();

// The reading behind the latest ticks_now(), and the exact length of the
// latest interval ticks_since() measured (negative: unknown).
Clock::time_point latest_reading = process_start;
double latest_exact_seconds = -1.0;

std::uint32_t ticks_at(Clock::time_point reading) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(reading - process_start).count();
  // Millisecond count divided by 10 in unsigned integer division, then
  // reduced to 32 bits: the counter wraps like the original millisecond one.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms) / 10u);
}

}  // namespace

std::uint32_t ticks_now() {
  latest_reading = Clock::now();
  return ticks_at(latest_reading);
}

std::uint32_t ticks_since(std::uint32_t start) {
  const Clock::time_point start_reading = latest_reading;
  const std::uint32_t now = ticks_now();
  // The start's own reading is known only when nothing read the clock
  // through ticks_now() in between; a start from an earlier reading leaves
  // the exact length unknown rather than wrong.
  latest_exact_seconds =
      ticks_at(start_reading) == start
          ? std::chrono::duration<double>(latest_reading - start_reading).count()
          : -1.0;
  return now - start;
}

std::uint32_t ticks_to_whole_seconds(std::uint32_t ticks) { return ticks / 100u; }

double ticks_to_seconds(std::uint32_t ticks) {
  return static_cast<double>(ticks) / 100.0;
}

double ticks_latest_exact_seconds() { return latest_exact_seconds; }
