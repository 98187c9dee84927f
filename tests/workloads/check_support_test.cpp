// Tests for the validation checks' shared pieces: the hash's values and byte
// order, the failure text, deviations and the saved state.
#include "workloads/check_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "workloads/float/lu.h"
#include "workloads/integer/numeric_sort.h"

namespace {

struct HashCase {
  const char* name;
  std::function<void(CheckHash&)> feed;
  std::uint64_t expected;  // FNV-1a of the bytes named, worked out independently
};

// The wide values must go in least significant byte first on every host: the
// expected values are those of the little-endian byte strings.
TEST(CheckHash, MatchesFnv1aOfTheLittleEndianBytes) {
  const HashCase cases[] = {
      {"nothing", [](CheckHash&) {}, 0xcbf29ce484222325u},
      {"'a'", [](CheckHash& h) { hash_u8(h, 'a'); }, 0xaf63dc4c8601ec8cu},
      {"'foobar'",
       [](CheckHash& h) {
         const std::uint8_t text[] = {'f', 'o', 'o', 'b', 'a', 'r'};
         hash_bytes(h, text, sizeof text);
       },
       0x85944171f73967e8u},
      {"u16 0x0201 as 01 02", [](CheckHash& h) { hash_u16(h, 0x0201); },
       0x082f2407b4e8902au},
      {"u32 0x12345678 as 78 56 34 12", [](CheckHash& h) { hash_u32(h, 0x12345678u); },
       0xcccfd053e47c3365u},
      {"i32 0x12345678 as 78 56 34 12", [](CheckHash& h) { hash_i32(h, 0x12345678); },
       0xcccfd053e47c3365u},
      {"u64 0x0102030405060708 as 08 07 .. 01",
       [](CheckHash& h) { hash_u64(h, 0x0102030405060708u); }, 0x0c6d4496e17859d5u},
  };
  for (const HashCase& c : cases) {
    CheckHash hash = hash_start();
    c.feed(hash);
    EXPECT_EQ(hash.value, c.expected) << c.name;
  }
}

TEST(CheckDetail, HashMismatchNamesBothValuesAndATooSmallBufferIsCut) {
  char detail[64];
  EXPECT_TRUE(hash_matches(5, 5, detail, sizeof detail));
  EXPECT_FALSE(hash_matches(0x1234, 0xabcd, detail, sizeof detail));
  EXPECT_STREQ(detail, "hash 0x0000000000001234 expected 0x000000000000abcd");

  char small[8];
  std::memset(small, 'x', sizeof small);
  write_check_detail(small, sizeof small, "%s", "longer than eight");
  EXPECT_STREQ(small, "longer ");
  write_check_detail(nullptr, 0, "%d", 1);  // nothing to write into: no crash
}

TEST(WorstDeviation, KeepsTheLargestRatioAndFailsOnNotANumber) {
  WorstDeviation worst = deviation_start();
  EXPECT_TRUE(deviation_within(worst));
  deviation_note(worst, 0, 1.0, 1.0, 0.5);
  deviation_note(worst, 1, 2.0, 1.5, 1.0);  // ratio 0.5
  deviation_note(worst, 2, 3.0, 3.25, 1.0);
  EXPECT_EQ(worst.index, 1);
  EXPECT_DOUBLE_EQ(worst.ratio, 0.5);
  EXPECT_TRUE(deviation_within(worst));
  deviation_note(worst, 3, 4.0, 2.0, 1.0);
  EXPECT_EQ(worst.index, 3);
  EXPECT_FALSE(deviation_within(worst));

  WorstDeviation nan_seen = deviation_start();
  deviation_note(nan_seen, 7, std::numeric_limits<double>::quiet_NaN(), 1.0, 1.0);
  deviation_note(nan_seen, 8, 100.0, 1.0, 1.0);
  EXPECT_EQ(nan_seen.index, 7);
  EXPECT_FALSE(deviation_within(nan_seen));
}

// The check's own record and the generator come back; no other record is
// written on the way.
TEST(CheckState, RestorePutsBackTheGeneratorAndTheWorkloadsRecord) {
  prng_next(1);
  prng_next(0);
  const PrngState before = prng_save();
  numeric_sort_params.array_length = 77;
  numeric_sort_params.iterations_per_sec = 2.5;
  lu_params.array_count = 5;
  const CheckState state = check_state_save(numeric_sort_workload);

  prng_next(1);
  numeric_sort_params.array_length = 1;
  numeric_sort_params.iterations_per_sec = 0.0;
  lu_params.array_count = 9;
  check_state_restore(state);

  EXPECT_EQ(prng_save().last, before.last);
  EXPECT_EQ(prng_save().before_last, before.before_last);
  EXPECT_EQ(numeric_sort_params.array_length, 77u);
  EXPECT_EQ(numeric_sort_params.iterations_per_sec, 2.5);
  EXPECT_EQ(lu_params.array_count, 9u);
}

}  // namespace
