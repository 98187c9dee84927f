// Multi-copy runs: a test's runner in several processes at once, run by run
// in lockstep, each run scored by the sum of the copies' scores.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "harness/score.h"
#include "harness/test_hooks.h"

// The most copies COPIES accepts, and the most COPIES=0 ever resolves to.
inline constexpr std::int64_t copies_max = 1024;

// How many copies a COPIES value asks for: the value itself, or for 0 one
// per CPU of the affinity mask (1 when it cannot be read). At most
// copies_max.
int copies_resolve(std::int64_t setting);

// One running copy, as the parent sees it.
struct CopyProcess {
  pid_t pid = -1;
  int channel = -1;  // the parent's end of the copy's socket pair
};

// A test's copies while its confidence loop runs.
struct CopyGroup {
  int test_index = 0;
  std::vector<CopyProcess> copies;
  std::vector<std::vector<double>> scores;  // scores[c]: copy c's score of each run
  std::uint64_t timed_ticks = 0;  // the copies' timed passes, summed over copies
  // run_ticks[r]: the fewest ticks of timed work any copy had in run r, the
  // coarsest measurement behind that run's summed score.
  std::vector<std::uint64_t> run_ticks;
  // run_oncpu_seconds[r]: the copies' on-CPU seconds in run r's timed
  // passes, summed over copies (negative: unknown); run_oncpu[r]: the sum
  // of their on-CPU scores, as the run's score sums theirs.
  std::vector<double> run_oncpu_seconds;
  std::vector<double> run_oncpu;
  // This process's calibration call (copies_start), whose measured passes
  // are discarded but whose time is this process's.
  Score calibration;
  int runs = 0;
  // Test mode only (see TestHooks): a log of every copy's run times, and a
  // copy that kills itself at a given run of this test.
  int lockstep_log = -1;
  int kill_copy = 0;  // 1-based; 0: none
  int kill_run = 0;   // 1-based
};

// Calibrates the test in this process when its record is not calibrated
// yet, then starts `count` copies of it, which inherit the counts. With
// `pin`, copy k runs only on the k-th CPU of the affinity mask (wrapping
// when there are more copies than CPUs). `hooks` holds the test mode's
// lockstep log and copy to kill. A copy that cannot be started ends the run:
// every started copy killed, then a fatal error.
void copies_start(CopyGroup* group, int test_index, int count, bool pin,
                  const TestHooks& hooks);

// A ScoreSource: one run of every copy at once; returns the sum of their
// scores once every copy has finished, so no copy ever runs alone. A copy
// that ends (a signal, or its own fatal error, whose message it printed)
// ends the run: a message naming the copy and the test, the other copies
// killed and waited for, then a fatal error with that message.
double copies_next_score(void* group);

// Tells every copy to stop and waits until each has ended.
void copies_stop(CopyGroup* group);

// The warning text for `copies` copies on `cpus` CPUs of the affinity mask
// (no "**WARNING: " prefix); empty when they fit or the CPUs are unknown (0).
std::string copies_warning(int copies, int cpus);
