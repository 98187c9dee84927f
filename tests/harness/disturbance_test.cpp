/*
 * Checks the disturbance arithmetic on made-up numbers, so no benchmark runs and the results do
 * not depend on how busy the machine is. The path under test goes from counters read out of
 * kernel-style files, to the difference between two samples, to a flag on the run, and then to the
 * warning text and the verdict on a whole test. One helper builds raw samples for the subtraction;
 * another builds finished figures for the tests of the later steps, so those do not rely on the
 * subtraction being right.
 */
#include "harness/disturbance.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using test_support::TempDir;
using test_support::write_file;

// The figures are running totals in seconds, so only the difference between two samples matters.
// An omitted steal stays unknown rather than zero.
ProcessSample at(double wall, std::optional<double> cpu, std::optional<double> wait,
                 std::optional<double> steal = std::nullopt) {
  ProcessSample sample;
  sample.wall = wall;
  sample.cpu = cpu;
  sample.wait = wait;
  sample.steal = steal;
  return sample;
}

// Figures as runs on this machine gave them: the samples before and after
// a run, and what the run must come out as.
TEST(Disturbance, FromTheFiguresAroundARun) {
  struct Case {
    const char* what;
    ProcessSample before, after;
    std::optional<double> stopped;
    std::optional<double> disturbance;
    bool disturbed;
  };
  // Stopped is wall time less CPU and waiting time, not below zero; disturbance is waiting, steal
  // and stopped time over wall time. In the steal row 1 - 0.85 - 0 leaves 0.15 stopped, and the
  // 0.15 stolen is added to give 0.3.
  const Case cases[] = {
      {"quiet: on a CPU the whole run", at(100, 5, 1), at(101.2, 6.196, 1.002), 0.002,
       0.004 / 1.2, false},
      {"just under the threshold", at(0, 0, 0), at(1, 0.905, 0.095), 0.0, 0.095, false},
      {"at the threshold", at(0, 0, 0), at(1, 0.9, 0.1), 0.0, 0.1, true},
      {"a busy process on the same CPU half the run", at(0, 0, 0), at(2, 1.5, 0.5), 0.0,
       0.25, true},
      {"stopped for a second", at(0, 0, 0), at(2, 1.0, 0.0), 1.0, 0.5, true},
      {"the host's steal counts", at(0, 0, 0, 10), at(1, 0.85, 0.0, 10.15), 0.15, 0.3, true},
      {"the clocks' rounding never makes stopped negative", at(0, 0, 0), at(1, 0.99, 0.02),
       0.0, 0.02, false},
      {"no waiting time: nothing known", at(0, 0, std::nullopt), at(1, 0.5, std::nullopt),
       std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunDisturbance run = disturbance_between(c.before, c.after);
    // Fatal on a mismatch, because the next check dereferences the run's value whenever one is
    // expected.
    ASSERT_EQ(run.stopped.has_value(), c.stopped.has_value());
    if (c.stopped) {
      EXPECT_NEAR(*run.stopped, *c.stopped, 1e-9);
    }
    ASSERT_EQ(run.disturbance.has_value(), c.disturbance.has_value());
    if (c.disturbance) {
      EXPECT_NEAR(*run.disturbance, *c.disturbance, 1e-9);
    }
    EXPECT_EQ(run.disturbed, c.disturbed);
  }
}

TEST(Disturbance, SampleReadsTheKernelsFiles) {
  TempDir dir;
  // Nanoseconds on the CPU, then nanoseconds waiting: 2500000000 must come out as 2.5 seconds.
  write_file(dir.file("schedstat"), "2500000000 500000000 42\n");
  // One key is the tail of the other, so the counts differ: a loose match would give 9 instead of
  // 17.
  write_file(dir.file("status"),
             "Name:\tquorvex\nvoluntary_ctxt_switches:\t9\nnonvoluntary_ctxt_switches:\t17\n");
  write_file(dir.file("sched"), "se.sum_exec_runtime : 1.0\nse.nr_migrations : 3\n");
  // user nice system idle iowait irq softirq steal guest guest_nice
  write_file(dir.file("stat"), "cpu  100 0 50 900 3 0 1 400 0 0\ncpu0 50 0 25 450 1 0 1 200\n");
  const ProcFiles files{dir.path.string(), dir.file("stat")};
  const ProcessSample sample = sample_process(files, 2);
  EXPECT_DOUBLE_EQ(sample.cpu.value_or(-1), 2.5);
  EXPECT_DOUBLE_EQ(sample.wait.value_or(-1), 0.5);
  EXPECT_EQ(sample.involuntary_switches.value_or(-1), 17);
  EXPECT_EQ(sample.migrations.value_or(-1), 3);
  // 400 USER_HZ ticks over two CPUs.
  EXPECT_NEAR(sample.steal.value_or(-1), 400.0 / static_cast<double>(sysconf(_SC_CLK_TCK)) / 2,
              1e-12);

  // Another system: no files at all gives empty figures, never a failure.
  const ProcessSample none = sample_process({dir.file("absent"), dir.file("absent")}, 2);
  // Each optional is tested for presence, not value, so a figure of zero would fail here too.
  EXPECT_FALSE(none.cpu || none.wait || none.steal || none.involuntary_switches ||
               none.migrations);
  EXPECT_GT(none.wall, 0.0);
}

// With a wall time of one second, seconds and shares are the same number. Nothing checks that the
// parts add up to the disturbance.
RunDisturbance figures(double disturbance, double wait, double steal, double stopped) {
  RunDisturbance run;
  run.wall = 1.0;
  run.wait = wait;
  run.steal = steal;
  run.stopped = stopped;
  run.disturbance = disturbance;
  run.disturbed = disturbance >= disturbance_threshold;
  return run;
}

TEST(Disturbance, WarningNamesTheRunsAndTheLargestCause) {
  struct Case {
    std::vector<RunDisturbance> runs;
    std::string warning;
  };
  const RunDisturbance quiet = figures(0.01, 0.01, 0, 0);
  // The percentage is the worst run's whole disturbance, not the share of its largest cause: 0.1
  // waiting plus 0.04 stopped reads as 14% waiting.
  const Case cases[] = {
      {{quiet, quiet, quiet, quiet, quiet}, ""},
      {{quiet, figures(0.14, 0.1, 0.0, 0.04), quiet, figures(0.12, 0.12, 0, 0), quiet,
        figures(0.11, 0.11, 0, 0), quiet},
       "HUFFMAN: 3 of 7 runs disturbed (up to 14% of their time waiting for a CPU)"},
      {{quiet, figures(0.5, 0.01, 0.0, 0.49), quiet, quiet, quiet},
       "HUFFMAN: 1 of 5 runs disturbed (up to 50% of their time stopped)"},
      // The most disturbed run names the cause, not the others.
      {{figures(0.3, 0.05, 0.25, 0.0), figures(0.2, 0.2, 0, 0), quiet, quiet, quiet},
       "HUFFMAN: 2 of 5 runs disturbed (up to 30% of their time stolen by the host)"},
  };
  for (const Case& c : cases) {
    TestResult test;
    test.name = "HUFFMAN";
    test.disturbance = c.runs;
    EXPECT_EQ(disturbance_warning(test), c.warning);
  }
}

TEST(Disturbance, CopiesReportTheMostDisturbedCopy) {
  // A copy with no disturbance figure must neither win over a known one nor end the search, so it
  // sits before the largest.
  RunDisturbance unknown;
  unknown.wall = 1.0;
  const std::vector<RunDisturbance> copies = {figures(0.02, 0.02, 0, 0), unknown,
                                              figures(0.4, 0.4, 0, 0), figures(0.1, 0.1, 0, 0)};
  EXPECT_EQ(most_disturbed(copies).disturbance, 0.4);
  EXPECT_EQ(most_disturbed({unknown}), unknown);
  EXPECT_EQ(most_disturbed({}), RunDisturbance{});
}

// A test's kept scores decide whether the comparison can trust it: a
// disturbed run that was not kept does not count.
TEST(Disturbance, OnlyAKeptDisturbedRunMarksTheTest) {
  TestResult test;
  test.finished = true;
  test.confidence.scores = {1, 2, 3, 4, 5, 6};
  // Zero-based run indices; run 4 is the one left out, so disturbing it must not mark the test.
  const int kept[5] = {0, 1, 2, 3, 5};
  std::copy(kept, kept + 5, test.confidence.kept_runs);
  test.disturbance.assign(6, figures(0.01, 0.01, 0, 0));
  test.disturbance[4] = figures(0.5, 0.5, 0, 0);
  EXPECT_FALSE(kept_run_disturbed(test));
  test.disturbance[5] = figures(0.5, 0.5, 0, 0);
  EXPECT_TRUE(kept_run_disturbed(test));
  // The kept indices still point at runs here, so the empty list has to be noticed before it is
  // indexed.
  test.disturbance.clear();  // an older record
  EXPECT_FALSE(kept_run_disturbed(test));
}

}  // namespace
