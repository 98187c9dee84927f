// What disturbed a run: how much of its wall time the process spent on a
// CPU, waiting for one, losing it to the host, or not runnable at all, from
// the figures the kernel keeps for every process. Read before and after each
// score, never inside a timed pass.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "record/run_result.h"

// Where the kernel's figures are read; tests pass their own files.
struct ProcFiles {
  std::string process = "/proc/self";  // its schedstat, status and sched
  std::string stat = "/proc/stat";     // the host's steal time
};

// The files of another process (a copy), by its id.
ProcFiles proc_files_of(int pid);

// One process at one moment. A figure the system does not give is empty.
struct ProcessSample {
  double wall = 0.0;            // seconds of a steady clock
  std::optional<double> cpu;    // seconds on a CPU so far
  std::optional<double> wait;   // seconds runnable but waiting for a CPU
  std::optional<double> steal;  // the host's steal time, seconds per CPU
  std::optional<std::int64_t> involuntary_switches;
  std::optional<std::int64_t> migrations;
};

// Reads the process's figures now. `cpus` divides the host's steal time,
// which /proc/stat sums over every CPU. Missing or unreadable files leave
// their figures empty; nothing fails.
ProcessSample sample_process(const ProcFiles& files, int cpus);

// A run's disturbance from the samples around it: stopped is wall - cpu -
// wait (not below 0), the disturbance (wait + steal + stopped) / wall, and
// the run is disturbed at or above disturbance_threshold. Without the CPU or
// the waiting time neither is known: both stay empty, and the run counts
// as undisturbed.
RunDisturbance disturbance_between(const ProcessSample& before, const ProcessSample& after);

// Of several copies' figures for one run, the most disturbed copy's (the
// first when none has a figure); an empty list gives an empty result.
RunDisturbance most_disturbed(const std::vector<RunDisturbance>& copies);

// The share of a run's wall time, lost to waiting, the host or being
// stopped, from which the run counts as disturbed. Figures of short runs
// (NUMERIC SORT, MINSECONDS=1) on a 2-CPU machine shared with builds (load
// average 5): unpinned 8%-35% of each run waiting; pinned to one CPU 32%-36%;
// pinned beside a busy process on the same CPU 44%-46%; stopped by SIGSTOP
// for a second: stopped 1.02 s of a 10.6 s run. A quiet run waits only for
// the odd kernel thread, well under 10%; a single competitor on the CPU takes
// close to half. On the quiet machine, default runs of all ten tests lost
// at most 0.6% of a run's time (0.000-0.006), far under the threshold.
inline constexpr double disturbance_threshold = 0.10;

// The warning for a test whose runs were disturbed, without the
// "**WARNING: " prefix; empty when none was:
// "HUFFMAN: 3 of 7 runs disturbed (up to 14% of their time waiting for a CPU)".
// The figure is the most disturbed run's; the cause its largest part.
std::string disturbance_warning(const TestResult& test);
