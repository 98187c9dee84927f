// The progress line's text and its whole-run estimate, as pure functions.
#include "harness/progress.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ProgressText, StateTestNumberNameAndEstimate) {
  struct Case {
    ProgressView view;
    std::size_t columns;
    std::string text;
  };
  const Case cases[] = {
      {{"NUMERIC SORT", 1, 7, true, 1, 8.2, 185.0},
       200,
       " [test 1 of 7 NUMERIC SORT: calibrating, 0:08; run ends in ~3:05]"},
      {{"NUMERIC SORT", 2, 7, false, 3, 12.0, 185.0},
       200,
       " [test 2 of 7 NUMERIC SORT: run 3 of 5-10, 0:12; run ends in ~3:05]"},
      {{"LU DECOMPOSITION", 10, 10, false, 10, 59.6, 3723.0},
       200,
       " [test 10 of 10 LU DECOMPOSITION: run 10 of 5-10, 1:00; run ends in ~1:02:03]"},
      // Too narrow: the time in the test goes first, then the name, then the
      // text is cut.
      {{"NUMERIC SORT", 2, 7, false, 3, 12.0, 185.0},
       66,
       " [test 2 of 7 NUMERIC SORT: run 3 of 5-10; run ends in ~3:05]"},
      {{"NUMERIC SORT", 2, 7, false, 3, 12.0, 185.0},
       60,
       " [test 2 of 7: run 3 of 5-10; run ends in ~3:05]"},
      {{"NUMERIC SORT", 2, 7, false, 3, 12.0, 185.0}, 10, " [test 2 o"},
      {{"NUMERIC SORT", 2, 7, false, 3, 12.0, 185.0}, 0, ""},
  };
  for (const Case& c : cases) {
    const std::string text = progress_text(c.view, c.columns);
    EXPECT_EQ(text, c.text) << c.columns;
    EXPECT_LE(text.size(), c.columns);
  }
}

TEST(ProgressDuration, MinutesSecondsAndHours) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {{-3.0, "0:00"},       {0.4, "0:00"},       {0.5, "0:01"},
               {59.4, "0:59"},       {59.5, "1:00"},      {605.0, "10:05"},
               {3599.4, "59:59"},    {3600.0, "1:00:00"}, {3723.0, "1:02:03"},
               {90000.0, "25:00:00"}};
  for (const auto& c : cases)
    EXPECT_EQ(progress_duration(c.seconds), c.text) << c.seconds;
}

// The rate of the finished tests (wall seconds per MINSECONDS) carries over
// to the tests left; before any test has finished, 5 per MINSECONDS.
TEST(ProgressEstimate, FinishedTestsSetTheRateForTheRest) {
  const struct {
    double done_wall, done_weight, current_weight, current_seconds, later_weight;
    double expected;
  } cases[] = {
      {0, 0, 5, 0, 30, 175.0},     // nothing finished: 5 s per MINSECONDS
      {0, 0, 5, 10, 30, 165.0},    // time spent in the current test counts
      {70, 10, 5, 0, 30, 245.0},   // two tests took 7 s per MINSECONDS
      {70, 10, 5, 50, 30, 210.0},  // the current test overran: 0 left of it
      {70, 10, 5, 20, 0, 15.0},    // the last test
      {3, 2, 1, 0, 3, 6.0},        // MINSECONDS=0 tests weigh 1 each
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(progress_estimate(c.done_wall, c.done_weight, c.current_weight,
                                       c.current_seconds, c.later_weight),
                     c.expected);
  }
}

}  // namespace
