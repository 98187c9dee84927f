// Tick timing: elapsed process time in hundredths of a second.
#include "support/ticks.h"

#include <chrono>

namespace {

// Read once during static initialisation, so tick 0 is (close to) process
// start. A monotonic clock: wall-clock adjustments never disturb a pass.
const std::chrono::steady_clock::time_point process_start =
    std::chrono::steady_clock::now();

}  // namespace

std::uint32_t ticks_now() {
  const auto elapsed = std::chrono::steady_clock::now() - process_start;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  // Millisecond count divided by 10 in unsigned integer division, then
  // reduced to 32 bits: the counter wraps like the original millisecond one.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms) / 10u);
}

std::uint32_t ticks_since(std::uint32_t start) { return ticks_now() - start; }

std::uint32_t ticks_to_whole_seconds(std::uint32_t ticks) { return ticks / 100u; }

double ticks_to_seconds(std::uint32_t ticks) {
  return static_cast<double>(ticks) / 100.0;
}
