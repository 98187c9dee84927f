// Tick timing: elapsed process time in hundredths of a second, and the
// calling thread's on-CPU time over the same intervals.
#include "support/ticks.h"

#include <time.h>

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

// The thread's CPU clock beside the wall readings: read just before the
// wall clock at an interval's start and just after it at its end, so the
// wall interval holds no extra reading and the CPU interval spans it whole.
// Negative: unknown (no such clock, or the interval's start not known).
double latest_cpu_reading = -1.0;
double latest_oncpu_seconds = -1.0;

double thread_cpu_seconds() {
  timespec now{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) return -1.0;
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::uint32_t ticks_at(Clock::time_point reading) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(reading - process_start).count();
  // Millisecond count divided by 10 in unsigned integer division, then
  // reduced to 32 bits: the counter wraps like the original millisecond one.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms) / 10u);
}

}  // namespace

std::uint32_t ticks_now() {
  latest_cpu_reading = thread_cpu_seconds();
  latest_reading = Clock::now();
  return ticks_at(latest_reading);
}

std::uint32_t ticks_since(std::uint32_t start) {
  const Clock::time_point start_reading = latest_reading;
  const double start_cpu = latest_cpu_reading;
  const Clock::time_point end_reading = Clock::now();
  const double end_cpu = thread_cpu_seconds();
  // The end becomes the latest reading, as ticks_now() would leave it.
  latest_reading = end_reading;
  latest_cpu_reading = end_cpu;
  const std::uint32_t now = ticks_at(end_reading);
  // The start's own reading is known only when nothing read the clock
  // through ticks_now() in between; a start from an earlier reading leaves
  // the exact length unknown rather than wrong.
  const bool start_known = ticks_at(start_reading) == start;
  latest_exact_seconds =
      start_known ? std::chrono::duration<double>(end_reading - start_reading).count() : -1.0;
  latest_oncpu_seconds =
      start_known && start_cpu >= 0.0 && end_cpu >= start_cpu ? end_cpu - start_cpu : -1.0;
  return now - start;
}

std::uint32_t ticks_to_whole_seconds(std::uint32_t ticks) { return ticks / 100u; }

double ticks_to_seconds(std::uint32_t ticks) {
  return static_cast<double>(ticks) / 100.0;
}

double ticks_latest_exact_seconds() { return latest_exact_seconds; }

double ticks_latest_oncpu_seconds() { return latest_oncpu_seconds; }
