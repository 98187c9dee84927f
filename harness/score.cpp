// One score of a test, for every caller that takes one.
#include "harness/score.h"

#include <chrono>
#include <cmath>

#include "harness/test_table.h"

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock does not jump when the system time is set, so the wall limit in take_score
// holds.
double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

// For 2.5 seconds the first call runs with a least time of 2, and further calls with 0 follow
// until 250 ticks are reached or 260 wall seconds have passed. The limit is tested between calls,
// so a running call is never cut short.
Score take_score(int index, double seconds) {
  const Workload& workload = *test_table[index];
  const std::uint32_t min_seconds = *workload.min_seconds;
  const double wanted_ticks = seconds * 100.0;  // ticks are 1/100 s
  const double most_wall = 100.0 * seconds + 10.0;
  Score score;
  double ticked_work = 0.0;  // the work of the calls that measured a tick
  double oncpu_seconds = 0.0;
  bool oncpu_known = true;
  const Clock::time_point start = Clock::now();
  *workload.min_seconds = static_cast<std::uint32_t>(std::floor(seconds));
  do {
    const PassResult call = workload.run();
    if (score.calls == 0) score.score = call.rate;
    if (call.ticks > 0) ticked_work += call.work;
    score.ticks += call.ticks;
    score.exact_seconds += call.exact_seconds;
    // One call with an unknown time makes the whole sum unknown, since a partial sum would inflate
    // the on-CPU rate.
    oncpu_known = oncpu_known && call.oncpu_seconds >= 0.0;
    oncpu_seconds += call.oncpu_seconds;
    score.work += call.work;
    score.passes += call.passes;
    score.calibration_seconds += call.calibration_seconds;
    ++score.calls;
    *workload.min_seconds = 0;
  } while (static_cast<double>(score.ticks) < wanted_ticks && seconds_since(start) < most_wall);
  score.runner_seconds = seconds_since(start);
  *workload.min_seconds = min_seconds;

  score.oncpu_seconds = oncpu_known ? oncpu_seconds : -1.0;
  if (score.calls > 1) {
    // Replaces the first call's rate once there are several calls: ticked work of 30 over 250
    // ticks gives 12 per second.
    score.score = score.ticks > 0 ? ticked_work / (static_cast<double>(score.ticks) / 100.0)
                                  : 0.0;
  }
  score.exact = score.exact_seconds > 0.0 ? score.work / score.exact_seconds : 0.0;
  score.oncpu = score.oncpu_seconds > 0.0 ? score.work / score.oncpu_seconds : 0.0;
  return score;
}
