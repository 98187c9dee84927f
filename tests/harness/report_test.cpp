/*
 * Checks the text the harness reports about a run: lines passed on to an output file, detail
 * lines, score and tick warnings, the result block, the overall section and the banner. The tests
 * fill in small results by hand and compare the exact text, either captured from standard output
 * or returned as strings. The console's position within a line and the workload settings outlive a
 * single test, so tests that change or rely on them reset them.
 */
#include "harness/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "harness/test_table.h"
#include "support/console.h"
#include "test_support.h"
#include "workloads/float/fourier.h"
#include "workloads/integer/idea.h"
#include "workloads/integer/numeric_sort.h"

namespace {

// Reads from the start to the end of the file and leaves the position there, so text emitted after
// an earlier check is appended. Reading until fread returns 0 also meets end-of-file, which C
// requires before a stream may turn from reading to writing without a seek.
std::string file_contents(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[256];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  return text;
}

TEST(EmitText, OutputFileReceivesOnlyWholeLines) {
  std::FILE* file = std::tmpfile();
  OutputFile output;
  output.file = file;
  ::testing::internal::CaptureStdout();
  emit_text(output, "NUMERIC SORT:");
  // Taken between the two halves of the line: the heading has no newline yet, so the file must
  // still be empty here.
  const std::string while_running = file_contents(file);
  emit_text(output, "  Iterations/sec.: 1.000000  Index: 2.000000\n");
  // The newline completes "a", which goes to the file; "b" is still an open line, so only the
  // console shows it.
  emit_text(output, "a\nb");
  const std::string console = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(while_running, "");
  EXPECT_EQ(file_contents(file),
            "NUMERIC SORT:  Iterations/sec.: 1.000000  Index: 2.000000\na\n");
  EXPECT_EQ(console, "NUMERIC SORT:  Iterations/sec.: 1.000000  Index: 2.000000\na\nb");
  // A tmpfile is deleted when it is closed, so nothing is left on disk.
  std::fclose(file);
  console_reset();  // the console was left mid-line, after "b"
}

TEST(TestDetailLines, DetailLinesOfEachRecord) {
  // The settings are globals. Starting from the reset state is what makes the counts not set below
  // come out as 0 and the array sizes as the values in the table.
  test_support::reset_workload_state();
  numeric_sort_params.array_count = 12;
  idea_params.loop_count = 310;
  fourier_params.coefficient_count = 150;
  struct Case {
    int index;
    const char* lines;
  };
  // Each index is a position in test_table. Index 6, for example, takes its 310 loops from
  // idea_params above, while index 7 still shows 0. Indexes outside the table, -1 and 10, must
  // give no lines.
  const Case cases[] = {
      {0, "  Number of arrays: 12\n  Array size: 8111\n"},
      {2, "  Operations array size: 0\n  Bitfield array size: 32768\n"},
      {3, "  Number of loops: 0\n  Array size: 3000\n"},
      {4, "  Number of coefficients: 150\n"},
      {6, "  Array size: 4000\n Number of loops: 310\n"},  // one blank, as always
      {7, "  Array size: 5000\n  Number of loops: 0\n"},
      {1, "  Number of arrays: 0\n  Array size: 8111\n"},
      {9, "  Number of arrays: 0\n"},
      {-1, ""},
      {10, ""},
  };
  for (const Case& c : cases) {
    // The sizes a run result holds: each record field the workload lists.
    TestResult result;
    // Keeps an index outside the table from being used to read it; the result then has no sizes,
    // and test_detail_lines is still called with that index.
    if (c.index >= 0 && c.index < test_count) {
      const Workload& workload = *test_table[c.index];
      for (std::size_t k = 0; k < workload.size_count; ++k) {
        result.sizes.push_back(
            {workload.sizes[k].name, setting_field_value(workload.sizes[k].field)});
      }
    }
    std::string lines;
    for (const std::string& line : test_detail_lines(c.index, result.sizes)) lines += line;
    EXPECT_EQ(lines, c.lines) << c.index;
  }
  // Puts the settings back so that the counts set here don't reach tests run later in the same
  // process.
  test_support::reset_workload_state();
}

TEST(WarnAboutScores, ZeroScoresAndScoresThatDidNotSettle) {
  struct Case {
    std::vector<double> scores;
    bool settled;
    double mean;
    double half_width;
    const char* warnings;
  };
  // A score of 0 counts as one from less than one tick. The percentage is half_width over mean:
  // 111.04 / 140 is 79.3%, and 6.0 / 5.4 is 111.1%. With a mean of 0 there is no such ratio, and
  // only the tick warning is expected although settled is false. When both warnings apply, the
  // tick warning comes first.
  const Case cases[] = {
      {{5, 5, 5, 5, 5}, true, 5, 0, ""},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       false,
       0,
       0,
       "**WARNING: IDEA: 10 of 10 scores came from less than one tick of timed work\n"},
      {{100, 100, 100, 100, 200, 300, 300, 300, 300, 300},
       false,
       140,
       111.04,
       "**WARNING: IDEA: the scores did not settle within 10 runs (half-width 79.3% of "
       "the mean)\n"},
      {{0, 9, 0, 9, 0, 9, 0, 9, 0, 9},
       false,
       5.4,
       6.0,
       "**WARNING: IDEA: 5 of 10 scores came from less than one tick of timed work\n"
       "**WARNING: IDEA: the scores did not settle within 10 runs (half-width 111.1% of "
       "the mean)\n"},
  };
  for (const Case& c : cases) {
    TestResult test;
    test.name = "IDEA";
    test.confidence.scores = c.scores;
    test.confidence.settled = c.settled;
    test.confidence.mean = c.mean;
    test.confidence.half_width = c.half_width;
    console_reset();  // a test run before may have left the console mid-line
    ::testing::internal::CaptureStdout();
    warn_about_scores(test);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.warnings);
  }
}

// Only kept scores count, each by the ticks of the run it came from.
TEST(FewTicksWarning, KeptScoreBelowTheFloorNamesTheFewestTicks) {
  // The kept_runs entries are indexes into ticks, counted from 0.
  struct Case {
    std::vector<std::int64_t> ticks;
    int kept_runs[5];
    bool finished;
    const char* warning;
  };
  // The floor is exclusive: 100 ticks pass and 99 warn. In the fourth row the kept runs have 300,
  // 300, 7, 300 and 300 ticks, so 7 is named and not the 2 of run 0. In the last row the ticks are
  // below the floor, so it is the finished flag that keeps the warning away.
  const Case cases[] = {
      {{500, 500, 500, 500, 500}, {0, 1, 2, 3, 4}, true, ""},
      {{100, 100, 100, 100, 100}, {0, 1, 2, 3, 4}, true, ""},
      {{100, 99, 100, 100, 100},
       {0, 1, 2, 3, 4},
       true,
       "ASSIGNMENT: scores from as few as 99 ticks (under 100): too coarse to compare"},
      {{2, 300, 7, 300, 300, 300, 300},
       {5, 1, 2, 3, 4},
       true,
       "ASSIGNMENT: scores from as few as 7 ticks (under 100): too coarse to compare"},
      {{2, 300, 300, 300, 300, 300}, {5, 1, 2, 3, 4}, true, ""},  // run 0 dropped
      {{0, 0}, {0, 1, 0, 0, 0}, false, ""},  // cut short: nothing kept
  };
  for (const Case& c : cases) {
    TestResult test;
    test.name = "ASSIGNMENT";
    test.finished = c.finished;
    test.ticks = c.ticks;
    for (int k = 0; k < 5; ++k) test.confidence.kept_runs[k] = c.kept_runs[k];
    EXPECT_EQ(few_ticks_warning(test), c.warning);
  }
}

// Two runs summed to 20, but only run 5 was kept: each copy's mean is over
// the kept runs themselves, never over the first run with an equal sum.
TEST(PrintTestResult, CopyMeansComeFromTheKeptRunsNotFromEqualScores) {
  TestResult result;
  // One row per copy, one column per run. Adding the columns gives the scores below: 5+5=10,
  // 16+14=30, 12+8=20, and so on.
  result.copy_scores = {{5, 16, 12, 10, 9, 11}, {5, 14, 8, 11, 10, 9}};
  result.confidence.scores = {10, 30, 20, 21, 19, 20};
  // Runs 5, 3, 4, 0 and 1 give the first copy (11+10+9+5+16)/5 = 10.2 and the second
  // (9+11+10+5+14)/5 = 9.8. Taking run 2 in place of run 5, as its sum is also 20, would give 10.4
  // and 9.6. The run count printed is 6, all the scores and not just the kept ones.
  const int kept_runs[5] = {5, 3, 4, 0, 1};
  std::copy(kept_runs, kept_runs + 5, result.confidence.kept_runs);
  result.confidence.mean = 20.0;
  result.confidence.deviation = 3.5;
  result.index = 1.25;
  result.detail_lines = {"  Number of arrays: 3\n", "  Array size: 8111\n"};
  ::testing::internal::CaptureStdout();
  OutputFile output;
  print_test_result(output, result, true);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "  Iterations/sec.: 20.000000  Index: 1.250000\n"
            "  Standard Deviation: 3.500000\n  Number of runs: 6\n"
            "  Copy mean scores: 10.200000 9.800000\n"
            "  Number of arrays: 3\n  Array size: 8111\n");
}

// The overall section prints the indexes the run result holds; a group
// without one prints 1, the empty product.
TEST(PrintOverall, PrintsTheStoredIndexesAndOneForAGroupWithout) {
  RunResult run;
  // Of the three numbers only the first, 2.5, appears in the expected text. The floating-point
  // group is left as constructed.
  run.integer_overall = {true, 2.5, 2.4, 2.6};
  ::testing::internal::CaptureStdout();
  OutputFile output;
  print_overall(output, run);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "===========OVERALL============\n"
            "INTEGER INDEX: 2.500000\nFLOATING-POINT INDEX: 1.000000\n"
            " (90 MHz Dell Pentium = 1.00)\n"
            "==============================\n");
}

TEST(Banner, SevenLinesThenAnEmptyLine) {
  ::testing::internal::CaptureStdout();
  OutputFile output;
  print_banner(output);
  const std::string banner = ::testing::internal::GetCapturedStdout();
  // Stops the test on shorter text, where size() - 2 would wrap around and substr would throw.
  ASSERT_GE(banner.size(), 2u);
  EXPECT_EQ(banner.substr(banner.size() - 2), "\n\n");
  // Seven newlines end the banner's lines and the eighth makes the empty line.
  EXPECT_EQ(std::count(banner.begin(), banner.end(), '\n'), 8);
  EXPECT_EQ(std::count(banner.begin(), banner.end(), '\\'), 7);
}

}  // namespace
