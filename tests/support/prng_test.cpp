#include "support/prng.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(Prng, ResetStartsTheSameSequence) {
  const std::int32_t first = prng_next(1);
  const std::int32_t second = prng_next(0);
  prng_next(0);
  EXPECT_EQ(prng_next(1), first);
  EXPECT_EQ(prng_next(0), second);
}

// Values worked out independently (arbitrary-precision products reduced
// modulo 2^32, read as signed, then the truncating remainder).
TEST(Prng, FirstValuesAfterResetWrapIn32Bits) {
  const std::int32_t expected[] = {706256, -303639, 477742, -474644, -901027, 740920};
  EXPECT_EQ(prng_next(1), expected[0]);
  for (int i = 1; i < 6; ++i) EXPECT_EQ(prng_next(0), expected[i]) << i;
}

TEST(Prng, WrappedStepDiffersFromWideArithmetic) {
  // From the state (117, 706256) the products overflow 32 bits: a 64-bit
  // step would give 186872 instead.
  prng_before_last = 117;
  prng_last = 706256;
  EXPECT_EQ(prng_next(0), -303639);
}

TEST(Prng, BelowKeepsTheSignOfTheDrawAndAbsBelowDropsIt) {
  int negatives = 0;
  for (std::int32_t n : {5, 76, 254, 50000}) {
    prng_next(1);
    for (int i = 0; i < 200; ++i) {
      const std::int32_t saved_last = prng_last;
      const std::int32_t saved_before = prng_before_last;
      const std::int32_t drawn = prng_next(0);
      prng_last = saved_last;
      prng_before_last = saved_before;
      const std::int32_t below = prng_below(n);
      EXPECT_EQ(below, drawn % n);
      prng_last = saved_last;
      prng_before_last = saved_before;
      EXPECT_EQ(prng_abs_below(n), std::abs(drawn % n));
      negatives += below < 0;
    }
  }
  EXPECT_GT(negatives, 0);
}

}  // namespace
