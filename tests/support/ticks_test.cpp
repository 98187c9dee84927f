#include "support/ticks.h"

#include <gtest/gtest.h>

namespace {

TEST(Ticks, ConversionsRoundDownToWholeSecondsAndKeepHundredths) {
  EXPECT_EQ(ticks_to_whole_seconds(199), 1u);
  EXPECT_EQ(ticks_to_whole_seconds(99), 0u);
  EXPECT_DOUBLE_EQ(ticks_to_seconds(199), 1.99);
  EXPECT_DOUBLE_EQ(ticks_to_seconds(4294967295u), 42949672.95);
}

TEST(Ticks, DifferenceAcrossTheWrapOfTheCounter) {
  // Early in the process the counter is small, so a start 20 ticks back
  // lies just below 2^32: the difference must still come out as about 20.
  const std::uint32_t start = ticks_now() - 20u;
  const std::uint32_t elapsed = ticks_since(start);
  EXPECT_GE(elapsed, 20u);
  EXPECT_LT(elapsed, 120u);
}

}  // namespace
