/*
 * Drives run_with_confidence with scripted scores and checks which it keeps, when it stops and
 * what statistics it reports. The loop passes an opaque context pointer back to its callbacks,
 * through which the fakes hand out one table entry per call and count the calls. Most loop tests
 * go through run_on for the shared checks; the one for disturbed runs calls the loop itself, with
 * a cap and a second callback. The last two tests exercise the five-sample arithmetic without the
 * loop.
 */
#include "harness/confidence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>


namespace {

// A score source fed from a table of scores.
struct FakeScores {
  std::vector<double> scores;
  std::size_t calls = 0;
};

// Because at() throws past the end of the table, a loop that asks for too many scores fails the
// test instead of reading stray memory.
double next_fake_score(void* context) {
  auto* fake = static_cast<FakeScores*>(context);
  return fake->scores.at(fake->calls++);
}

// Expects 0 when the scores settle and -1 when they do not. The fake must be fresh, since its call
// count is compared with the number of recorded scores.
ConfidenceSummary run_on(FakeScores& fake, int expected_result) {
  ConfidenceSummary run;
  EXPECT_EQ(run_with_confidence(next_fake_score, &fake, &run), expected_result);
  EXPECT_EQ(run.scores.size(), fake.calls);
  EXPECT_EQ(run.settled, expected_result == 0);
  // The record holds every score in the order taken, including those later dropped or replaced.
  for (std::size_t k = 0; k < run.scores.size(); ++k) EXPECT_EQ(run.scores[k], fake.scores[k]);
  // Each kept score names the run it came from, no run twice.
  std::vector<int> runs(run.kept_runs, run.kept_runs + confidence_samples);
  for (int k = 0; k < confidence_samples; ++k) {
    EXPECT_GE(run.kept_runs[k], 0);
    EXPECT_LT(static_cast<std::size_t>(run.kept_runs[k]), run.scores.size());
  }
  // Sorting brings equal run numbers together, as adjacent_find compares neighbours only; a copy
  // is sorted because the order of kept_runs says which place each run fills.
  std::sort(runs.begin(), runs.end());
  EXPECT_EQ(std::adjacent_find(runs.begin(), runs.end()), runs.end());
  return run;
}

TEST(ConfidenceLoop, StopsAfterFiveIdenticalScores) {
  FakeScores fake{{80, 80, 80, 80, 80, 1, 1, 1, 1, 1}};
  const ConfidenceSummary run = run_on(fake, 0);
  EXPECT_EQ(run.scores.size(), 5u);
  EXPECT_EQ(run.mean, 80.0);
  EXPECT_EQ(run.deviation, 0.0);
  EXPECT_EQ(run.half_width, 0.0);
}

TEST(ConfidenceLoop, AllZeroScoresRunTenTimesAndReportZero) {
  FakeScores fake{std::vector<double>(10, 0.0)};
  // Identical scores settle at 80 but not at zero: all ten runs are used and the result is -1.
  const ConfidenceSummary run = run_on(fake, -1);
  EXPECT_EQ(run.scores.size(), 10u);
  EXPECT_EQ(run.mean, 0.0);
  EXPECT_EQ(run.deviation, 0.0);
}

TEST(ConfidenceLoop, DroppedScoreLeavesTheLastTrialInTheResults) {
  // 300 lowers the deviation nowhere, so each is dropped without the
  // statistics being recomputed; the reported values are those of the last
  // trial, with 300 in the fifth place, while the kept scores stay.
  FakeScores fake{{100, 100, 100, 100, 200, 300, 300, 300, 300, 300}};
  const ConfidenceSummary run = run_on(fake, -1);
  EXPECT_EQ(run.scores.size(), 10u);
  // The last trial is 100, 100, 100, 100, 300: the sum 700 gives 140, and the squared distances
  // are 4 * 1600 + 25600 = 32000.
  EXPECT_DOUBLE_EQ(run.mean, 140.0);
  EXPECT_DOUBLE_EQ(run.deviation, 40.0);  // sqrt(32000 / 4) / sqrt(5)
  const double kept[5] = {100, 100, 100, 100, 200};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(kept_score(run, k), kept[k]);
}

TEST(ConfidenceLoop, ReplacementThatSettlesTheScoresStopsTheLoop) {
  // The 300 is dropped, then the 100 replaces the 200 and brings the deviation to zero, so the 7s
  // are never asked for.
  FakeScores fake{{100, 100, 100, 100, 200, 300, 100, 7, 7, 7}};
  const ConfidenceSummary run = run_on(fake, 0);
  EXPECT_EQ(run.scores.size(), 7u);
  EXPECT_EQ(run.mean, 100.0);
  const int kept_runs[5] = {0, 1, 2, 3, 6};  // run 7's 100 took the 200's place
  for (int k = 0; k < 5; ++k) EXPECT_EQ(run.kept_runs[k], kept_runs[k]);
}

// Scores with a disturbed flag each; the check reads the last one taken.
struct FlaggedScores {
  FakeScores fake;
  std::vector<bool> disturbed;
};

double next_flagged_score(void* context) {
  return next_fake_score(&static_cast<FlaggedScores*>(context)->fake);
}

// Must be called after a score is taken: the count has already moved on, so the last run is at
// calls - 1.
bool last_flagged(void* context) {
  const auto* flagged = static_cast<FlaggedScores*>(context);
  return flagged->disturbed.at(flagged->fake.calls - 1);
}

TEST(ConfidenceLoop, DisturbedRunsAreReplacedUpToTheCap) {
  struct Case {
    const char* what;
    int cap;
    std::vector<double> scores;
    std::vector<bool> disturbed;
    int result;
    std::size_t runs;
    int kept_runs[5];
  };
  // In the third case run 1 is replaced and uses up the cap, so run 2's 40 counts and fills place
  // 1 until run 6's 80 takes it over. In the last case runs 2 and 5 are replaced, and none of the
  // scores 6 to 10 lowers the deviation of 1 to 5.
  const Case cases[] = {
      {"no re-runs: a disturbed score counts", 0, {80, 40, 80, 80, 80, 80},
       {false, true, false, false, false, false}, 0, 6, {0, 5, 2, 3, 4}},
      {"a disturbed run is replaced by the next", 3, {80, 40, 80, 80, 80, 80},
       {false, true, false, false, false, false}, 0, 6, {0, 2, 3, 4, 5}},
      {"the cap ends the re-runs; later disturbed runs count", 1,
       {80, 40, 40, 80, 80, 80, 80}, {false, true, true, false, false, false, false}, 0, 7,
       {0, 6, 3, 4, 5}},
      {"ten counted runs plus the re-runs", 2,
       {1, 2, 9, 3, 4, 9, 5, 6, 7, 8, 9, 10},
       {false, false, true, false, false, true, false, false, false, false, false, false},
       -1, 12, {0, 1, 3, 4, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FlaggedScores flagged;
    flagged.fake.scores = c.scores;
    flagged.disturbed = c.disturbed;
    ConfidenceSummary run;
    EXPECT_EQ(run_with_confidence(next_flagged_score, &flagged, &run, c.cap, last_flagged),
              c.result);
    // Replaced runs stay in the recorded scores, so this total includes them.
    EXPECT_EQ(run.scores.size(), c.runs);
    EXPECT_EQ(flagged.fake.calls, c.runs);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(run.kept_runs[k], c.kept_runs[k]) << k;
  }
}

TEST(SampleStatistics, MeanDeviationAndHalfWidth) {
  const double samples[] = {10, 12, 14, 16, 18};
  double half_width = 0, mean = 0, deviation = 0;
  sample_statistics(samples, &half_width, &mean, &deviation);
  EXPECT_DOUBLE_EQ(mean, 14.0);
  // The squared distances from 14 add up to 40; dividing by 4 and then by the root of 5 makes this
  // the deviation of the mean, about 1.414.
  EXPECT_DOUBLE_EQ(deviation, std::sqrt(40.0 / 4.0) / std::sqrt(5.0));
  EXPECT_DOUBLE_EQ(half_width, 2.776 * deviation);
}

TEST(ReplaceForConfidence, PlaceChoiceAndTies) {
  struct Case {
    double samples[5];
    double score;
    // Here -1 means that the score took a place and 0 that it was dropped.
    int result;
    double after[5];
  };
  // In the first case, putting 20 in place of a 10 lowers the sum of squared distances from 120 to
  // 80, whichever 10 goes.
  const Case cases[] = {
      // Places 0 and 1 give the same deviation: the earlier place wins.
      {{10, 10, 20, 20, 20}, 20, -1, {20, 10, 20, 20, 20}},
      // The best place is the outlier's.
      {{10, 10, 10, 10, 50}, 10, -1, {10, 10, 10, 10, 10}},
      // Equal to the current deviation everywhere: dropped.
      {{10, 10, 10, 10, 10}, 10, 0, {10, 10, 10, 10, 10}},
      // Worse everywhere: dropped.
      {{10, 11, 12, 13, 14}, 99, 0, {10, 11, 12, 13, 14}},
  };
  for (const Case& c : cases) {
    double samples[5];
    // The function changes the samples in place, so it works on a copy of the constant case.
    std::copy(c.samples, c.samples + 5, samples);
    double half_width = 0, mean = 0, deviation = 0;
    EXPECT_EQ(replace_for_confidence(samples, c.score, &half_width, &mean, &deviation),
              c.result);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(samples[k], c.after[k]) << k;
  }
}

}  // namespace
