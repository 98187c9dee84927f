#include "support/speed_probe.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Probe figures as the three default runs saw them (a single test
// swinging by 1.8x) against steady ones.
TEST(SpeedSwing, FlagsSwingsAboveTheBoundOnly) {
  struct Case {
    std::vector<double> rates;
    double swing;
    bool stable;
  };
  const Case cases[] = {
      {{}, 0.0, true},
      {{540e6}, 0.0, true},
      {{540e6, 541e6, 539e6, 540e6, 540.5e6, 540e6}, 2e6 / 541e6, true},
      {{540e6, 495e6, 540e6}, 45e6 / 540e6, true},  // 8%: within the bound
      {{540e6, 300e6, 300e6, 540e6}, 240e6 / 540e6, false},
      {{229, 408}, 179.0 / 408.0, false},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(speed_swing(c.rates), c.swing);
    EXPECT_EQ(speed_swing(c.rates) <= speed_swing_bound, c.stable);
  }
}

TEST(SpeedProbe, MeasuresAPositiveRateAndDependsOnEveryStep) {
  EXPECT_GT(speed_probe_rate(), 0.0);
  EXPECT_NE(speed_probe_work(1000, 1), speed_probe_work(1001, 1));
  EXPECT_EQ(speed_probe_work(1000, 7), speed_probe_work(1000, 7));
}

}  // namespace
