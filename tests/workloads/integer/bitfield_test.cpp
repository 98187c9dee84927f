/*
 * Checks bit-run operations at three levels: single calls on a four-word array, whole timed
 * passes, and the workload driven by a command file. Single calls are compared with hand-written
 * masks. For a pass, the shared generator state is put back to where it stood before the call and
 * the same runs are drawn again into a model, so the order of draws matters as much as the bits.
 * The end-to-end tests look only at exit status and printed output.
 */
#include "workloads/integer/bitfield.h"

#include <gtest/gtest.h>

#include <array>
#include <regex>
#include <string>
#include <vector>

#include "support/prng.h"
#include "test_support.h"

namespace {

using Words = std::array<std::uint32_t, 4>;  // word 3 is never in a run

TEST(BitRuns, EachOperationChangesExactlyTheRunsBits) {
  struct Case {
    const char* name;
    std::uint32_t first_bit;
    std::uint32_t bit_count;
    Words mask;
  };
  // Bit b is bit b % 32 of word b / 32, counted from the low end. The 5 bits from 36 are bits 4 to
  // 8 of word 1, hence 0x1F0; the 34 bits from 31 take the top bit of word 0, all of word 1 and
  // bit 0 of word 2.
  const Case cases[] = {
      {"inside a word", 36, 5, {0, 0x000001F0, 0, 0}},
      {"across a word boundary", 30, 4, {0xC0000000, 0x00000003, 0, 0}},
      {"over a whole word", 31, 34, {0x80000000, 0xFFFFFFFF, 0x00000001, 0}},
      {"of length 0", 40, 0, {0, 0, 0, 0}},
  };
  const std::uint32_t pattern = 0xA5A5A5A5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The starting contents differ so that a stray write shows: setting runs over zeros, clearing
    // over ones, and the patterned array exposes an inversion that merely sets bits.
    Words set{}, cleared, inverted{}, inverted_pattern;
    cleared.fill(0xFFFFFFFF);
    inverted_pattern.fill(pattern);
    write_bit_run(set.data(), c.first_bit, c.bit_count, 1);
    write_bit_run(cleared.data(), c.first_bit, c.bit_count, 0);
    invert_bit_run(inverted.data(), c.first_bit, c.bit_count);
    invert_bit_run(inverted_pattern.data(), c.first_bit, c.bit_count);
    for (std::size_t w = 0; w < 4; ++w) {
      EXPECT_EQ(set[w], c.mask[w]) << "set, word " << w;
      EXPECT_EQ(cleared[w], ~c.mask[w]) << "clear, word " << w;
      EXPECT_EQ(inverted[w], c.mask[w]) << "invert, word " << w;
      EXPECT_EQ(inverted_pattern[w], pattern ^ c.mask[w]) << "invert, word " << w;
    }
  }
}

// Two passes in a row, replayed against the generator and a plain model of
// the field that holds one entry per bit.
TEST(BitfieldPass, AppliesTheDrawnRunsByPositionAndCountsTheirBits) {
  const std::int32_t limit = bit_offset_limit;
  std::vector<std::uint32_t> field(8192, 0);
  std::vector<std::uint8_t> model(8192 * 32, 0);
  std::vector<BitRunDescriptor> descriptors(7);

  prng_next(1);
  const std::int32_t last = prng_last;
  // Nonzero at the start, so the 0 expected below must have been written by the pass.
  std::uint64_t bits = 99;
  time_bitfield_pass(field.data(), descriptors.data(), 0, &bits);
  EXPECT_EQ(bits, 0u);
  EXPECT_EQ(prng_last, last);  // an empty pass draws nothing

  for (const std::int32_t op_count : {7, 5}) {
    SCOPED_TRACE(op_count);
    const std::int32_t saved_last = prng_last;
    const std::int32_t saved_before_last = prng_before_last;
    time_bitfield_pass(field.data(), descriptors.data(), op_count, &bits);
    const std::int32_t end_last = prng_last;
    // Both state values go back together, or the replay would draw other runs than the pass did.
    prng_last = saved_last;
    prng_before_last = saved_before_last;

    std::uint64_t drawn_bits = 0;
    for (std::int32_t i = 0; i < op_count; ++i) {
      const auto first = static_cast<std::uint32_t>(prng_abs_below(limit));
      const auto count = static_cast<std::uint32_t>(
          prng_abs_below(limit - static_cast<std::int32_t>(first)));
      EXPECT_EQ(descriptors[i].first_bit, first) << "descriptor " << i;
      EXPECT_EQ(descriptors[i].bit_count, count) << "descriptor " << i;
      EXPECT_LE(first + count, 262139u);
      drawn_bits += count;
      for (std::uint32_t b = first; b < first + count; ++b) {
        // The position in the pass picks the operation: 0 sets, 1 clears, 2 inverts, 3 sets again.
        // It restarts with each pass, while field and model carry their bits over.
        model[b] = i % 3 == 0 ? 1 : i % 3 == 1 ? 0 : model[b] ^ 1;
      }
    }
    EXPECT_EQ(bits, drawn_bits);
    EXPECT_EQ(prng_last, end_last);  // the next pass continues from here
  }
  // Covers all 262144 bits, including the last five, which no run reaches because first + count is
  // at most 262139.
  for (std::size_t b = 0; b < model.size(); ++b) {
    ASSERT_EQ((field[b / 32] >> (b % 32)) & 1, model[b]) << "bit " << b;
  }
}

TEST(BitfieldEndToEnd, ReportsScoreAndDetailLines) {
  test_support::TempDir dir;
  const auto result =
      test_support::run_commands(dir,
                                 "CUSTOMRUN=T\nDOBITFIELD=T\nALLSTATS=T\nNUMBITOPS=30\n"
                                 "MINSECONDS=0\n");
  ASSERT_EQ(result.exit_status, 0) << result.output;
  const std::string number = "[0-9]+\\.[0-9]{6}";
  const std::regex tail("\nBITFIELD:  Iterations/sec\\.: " + number +
                        "  Index: " + number + "\n  Standard Deviation: " + number +
                        "\n  Number of runs: ([5-9]|10)\n  Operations array size: 30\n"
                        "  Bitfield array size: 32768\n\\.\\.\\.done\\.\\.\\.\n$");
  EXPECT_TRUE(std::regex_search(result.output, tail)) << result.output;
}

TEST(BitfieldEndToEnd, BlocksThatCannotBeHadEndWithTheErrorBlock) {
  // 4294967295 words, then 2147483647 descriptors of 8 bytes: neither block
  // fits the allocator.
  for (const char* commands :
       {"BITFIELDSIZE=4294967295\nNUMBITOPS=30\n", "NUMBITOPS=2147483647\n"}) {
    test_support::TempDir dir;
    const auto result = test_support::run_commands(
        dir, "CUSTOMRUN=T\nDOBITFIELD=T\n" + std::string(commands));
    EXPECT_EQ(result.exit_status, 1) << commands;
    const std::string tail =
        "BITFIELD:\nERROR CONDITION\nContext: CPU:Bitfields\nCode: 1\n";
    EXPECT_TRUE(test_support::ends_with(result.output, tail)) << result.output;
  }
}

}  // namespace
