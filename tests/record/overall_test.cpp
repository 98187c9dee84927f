// The overall indexes and their intervals, against a hand computation.
#include "record/overall.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "harness/test_table.h"

namespace {

// Ten tests, all disabled; the cases enable and fill the ones they need.
std::vector<TestResult> ten_disabled_tests() {
  std::vector<TestResult> tests(test_count);
  for (int i = 0; i < test_count; ++i) {
    tests[i].name = test_table[i]->name;
    tests[i].is_float = is_float_test(i);
  }
  return tests;
}

void finish(TestResult* test, double mean, double index, double half_width) {
  test->enabled = true;
  test->finished = true;
  test->confidence.mean = mean;
  test->index = index;
  test->confidence.half_width = half_width;
}

// FOURIER: mean 1000, index 2, half-width 10  -> h/mean 0.01
// NEURAL NET: mean 50, index 4, half-width 1  -> h/mean 0.02
// LU: mean 200, index 8, half-width 4         -> h/mean 0.02
//   G = 64^0.33333 = e^(0.33333 * 4.158883083) = e^1.386280506 = 3.99994455
//   H = 0.33333 * sqrt(0.0001 + 0.0004 + 0.0004) = 0.33333 * 0.03 = 0.0099999
//   low  = G * e^-H = 3.99994455 * 0.99004993 = 3.96014483
//   high = G * e^H  = 3.99994455 * 1.01005015 = 4.04014426
TEST(OverallIndex, FloatGroupMatchesTheHandComputation) {
  std::vector<TestResult> tests = ten_disabled_tests();
  finish(&tests[4], 1000.0, 2.0, 10.0);
  finish(&tests[8], 50.0, 4.0, 1.0);
  finish(&tests[9], 200.0, 8.0, 4.0);
  finish(&tests[0], 7.0, 7.0, 0.7);  // integer: no part of the float group

  const auto overall = overall_index(tests, true);
  ASSERT_TRUE(overall.has_value());
  EXPECT_NEAR(overall->index, 3.99994455, 1e-8);
  EXPECT_NEAR(overall->low, 3.96014483, 1e-8);
  EXPECT_NEAR(overall->high, 4.04014426, 1e-8);
  // The same figure the text report prints, to the last bit.
  EXPECT_EQ(overall->index, std::pow(2.0 * 4.0 * 8.0, 0.33333));
}

// NUMERIC SORT: mean 30, index 1.5, half-width 0.9  -> h/mean 0.03
// STRING SORT: mean 6, index 3, half-width 0.24     -> h/mean 0.04
// BITFIELD disabled, FP EMULATION unfinished: both left out.
//   G = 4.5^0.142857 = e^(0.142857 * 1.504077397) = e^0.214867545 = 1.23969823
//   H = 0.142857 * sqrt(0.0009 + 0.0016) = 0.142857 * 0.05 = 0.00714285
//   low  = G * e^-H = 1.23969823 * 0.99288260 = 1.23087480
//   high = G * e^H  = 1.23969823 * 1.00716842 = 1.24858491
TEST(OverallIndex, IntegerGroupCountsOnlyFinishedTests) {
  std::vector<TestResult> tests = ten_disabled_tests();
  finish(&tests[0], 30.0, 1.5, 0.9);
  finish(&tests[1], 6.0, 3.0, 0.24);
  tests[2].index = 100.0;  // disabled, with a stale figure
  finish(&tests[3], 50.0, 50.0, 5.0);
  tests[3].finished = false;

  const auto overall = overall_index(tests, false);
  ASSERT_TRUE(overall.has_value());
  EXPECT_NEAR(overall->index, 1.23969823, 1e-8);
  EXPECT_NEAR(overall->low, 1.23087480, 1e-8);
  EXPECT_NEAR(overall->high, 1.24858491, 1e-8);
  EXPECT_EQ(overall->index, std::pow(1.5 * 3.0, 0.142857));
}

TEST(OverallIndex, NothingFinishedGivesNoIndexAndAZeroMeanGivesZeros) {
  std::vector<TestResult> tests = ten_disabled_tests();
  EXPECT_FALSE(overall_index(tests, false).has_value());
  finish(&tests[0], 30.0, 1.5, 0.9);
  tests[0].finished = false;
  EXPECT_FALSE(overall_index(tests, false).has_value());
  EXPECT_FALSE(overall_index(tests, true).has_value());

  finish(&tests[4], 1000.0, 2.0, 10.0);
  finish(&tests[8], 0.0, 0.0, 0.0);  // a score of 0: no time was measured
  const auto overall = overall_index(tests, true);
  ASSERT_TRUE(overall.has_value());
  EXPECT_EQ(overall->index, 0.0);
  EXPECT_EQ(overall->low, 0.0);
  EXPECT_EQ(overall->high, 0.0);
}

}  // namespace
