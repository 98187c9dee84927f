#include "harness/confidence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "harness/test_table.h"
#include "workloads/params.h"

namespace {

// A runner for test 0 that leaves the next score of a table in its record.
std::vector<double> fake_scores;
std::size_t fake_calls = 0;

void fake_runner() {
  numeric_sort_params.iterations_per_sec = fake_scores.at(fake_calls++);
}

struct ConfidenceLoop : ::testing::Test {
  void SetUp() override {
    saved_runner = test_runners[0];
    test_runners[0] = fake_runner;
    fake_calls = 0;
  }
  void TearDown() override { test_runners[0] = saved_runner; }
  TestRunner saved_runner = nullptr;
};

TEST_F(ConfidenceLoop, StopsAfterFiveIdenticalScores) {
  fake_scores = {80, 80, 80, 80, 80, 1, 1, 1, 1, 1};
  double mean = 0, deviation = -1;
  int runs = 0;
  EXPECT_EQ(run_with_confidence(0, &mean, &deviation, &runs), 0);
  EXPECT_EQ(runs, 5);
  EXPECT_EQ(fake_calls, 5u);
  EXPECT_EQ(mean, 80.0);
  EXPECT_EQ(deviation, 0.0);
}

TEST_F(ConfidenceLoop, AllZeroScoresRunTenTimesAndReportZero) {
  fake_scores.assign(10, 0.0);
  double mean = -1, deviation = -1;
  int runs = 0;
  EXPECT_EQ(run_with_confidence(0, &mean, &deviation, &runs), -1);
  EXPECT_EQ(runs, 10);
  EXPECT_EQ(mean, 0.0);
  EXPECT_EQ(deviation, 0.0);
}

TEST_F(ConfidenceLoop, DroppedScoreLeavesTheLastTrialInTheResults) {
  // 300 lowers the deviation nowhere, so each is dropped without the
  // statistics being recomputed; the reported values are those of the last
  // trial, with 300 in the fifth place.
  fake_scores = {100, 100, 100, 100, 200, 300, 300, 300, 300, 300};
  double mean = 0, deviation = 0;
  int runs = 0;
  EXPECT_EQ(run_with_confidence(0, &mean, &deviation, &runs), -1);
  EXPECT_EQ(runs, 10);
  EXPECT_DOUBLE_EQ(mean, 140.0);
  EXPECT_DOUBLE_EQ(deviation, 40.0);  // sqrt(32000 / 4) / sqrt(5)
}

TEST_F(ConfidenceLoop, ReplacementThatSettlesTheScoresStopsTheLoop) {
  fake_scores = {100, 100, 100, 100, 200, 300, 100, 7, 7, 7};
  double mean = 0, deviation = 0;
  int runs = 0;
  EXPECT_EQ(run_with_confidence(0, &mean, &deviation, &runs), 0);
  EXPECT_EQ(runs, 7);
  EXPECT_EQ(mean, 100.0);
}

TEST(SampleStatistics, MeanDeviationAndHalfWidth) {
  const double samples[] = {10, 12, 14, 16, 18};
  double half_width = 0, mean = 0, deviation = 0;
  sample_statistics(samples, &half_width, &mean, &deviation);
  EXPECT_DOUBLE_EQ(mean, 14.0);
  EXPECT_DOUBLE_EQ(deviation, std::sqrt(40.0 / 4.0) / std::sqrt(5.0));
  EXPECT_DOUBLE_EQ(half_width, 2.776 * deviation);
}

TEST(ReplaceForConfidence, PlaceChoiceAndTies) {
  struct Case {
    double samples[5];
    double score;
    int result;
    double after[5];
  };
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
    std::copy(c.samples, c.samples + 5, samples);
    double half_width = 0, mean = 0, deviation = 0;
    EXPECT_EQ(replace_for_confidence(samples, c.score, &half_width, &mean, &deviation),
              c.result);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(samples[k], c.after[k]) << k;
  }
}

TEST(ReadScore, OutsideTheTableIsZero) {
  numeric_sort_params.iterations_per_sec = 12.5;
  EXPECT_EQ(read_score(0), 12.5);
  EXPECT_EQ(read_score(-1), 0.0);
  EXPECT_EQ(read_score(10), 0.0);
}

}  // namespace
