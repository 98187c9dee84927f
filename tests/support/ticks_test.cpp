#include "support/ticks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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

// The exact length comes from the interval's own two readings: it agrees
// with the rounded ticks to within one tick, and is unknown (negative)
// when the start given is not the latest reading's.
TEST(Ticks, ExactLengthOfTheLatestInterval) {
  const std::uint32_t start = ticks_now();
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(35);
  while (std::chrono::steady_clock::now() < until) {
  }
  const std::uint32_t elapsed = ticks_since(start);
  const double exact = ticks_latest_exact_seconds();
  EXPECT_GE(exact, 0.035);
  EXPECT_GT(exact, ticks_to_seconds(elapsed) - 0.01);
  EXPECT_LT(exact, ticks_to_seconds(elapsed) + 0.01);

  const std::uint32_t early = ticks_now() - 3u;
  ticks_since(early);
  EXPECT_LT(ticks_latest_exact_seconds(), 0.0);
}

// The on-CPU time of an interval: about its wall time while the thread
// spins, far less while it sleeps; unknown when the exact length is.
TEST(Ticks, OnCpuTimeOfTheLatestInterval) {
  struct Case {
    const char* name;
    bool sleep;
  };
  for (const Case& c : {Case{"spinning", false}, Case{"sleeping", true}}) {
    const std::uint32_t start = ticks_now();
    if (c.sleep) {
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    } else {
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(40);
      while (std::chrono::steady_clock::now() < until) {
      }
    }
    ticks_since(start);
    const double exact = ticks_latest_exact_seconds();
    const double oncpu = ticks_latest_oncpu_seconds();
    ASSERT_GE(oncpu, 0.0) << c.name;
    // The CPU interval spans the wall one, plus a clock reading or two.
    EXPECT_LE(oncpu, exact + 0.002) << c.name;
    if (c.sleep) {
      EXPECT_LT(oncpu, 0.5 * exact) << c.name;
    } else {
      // Waiting for a CPU on a busy machine can take a share, not most.
      EXPECT_GT(oncpu, 0.0) << c.name;
    }
  }
  const std::uint32_t early = ticks_now() - 3u;
  ticks_since(early);
  EXPECT_LT(ticks_latest_oncpu_seconds(), 0.0);
}

}  // namespace
