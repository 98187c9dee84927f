/*
 * Checks a 16-bit-word block cipher from its arithmetic up to the built program. Keys are expanded
 * into encryption subkeys, those are inverted into decryption subkeys, and blocks sent through
 * both must come back unchanged. The multiplication and inverse are compared with a plain 64-bit
 * modular calculation over all 65536 words. The runner tests work on shared global settings, so
 * they reset that state before and after use.
 */
#include "workloads/integer/idea.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/memory.h"
#include "support/prng.h"
#include "test_support.h"

namespace {

using Block = std::vector<std::uint8_t>;

// Four 16-bit words as the 8 little-endian bytes of a block.
Block block_of(std::uint16_t w1, std::uint16_t w2, std::uint16_t w3, std::uint16_t w4) {
  // The low byte goes first, so the word 0x11FB becomes the bytes FB 11 whatever the byte order of
  // the host.
  Block bytes;
  for (std::uint16_t w : {w1, w2, w3, w4}) {
    bytes.push_back(static_cast<std::uint8_t>(w & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(w >> 8));
  }
  return bytes;
}

// 0 stands for 65536 in both operands and in the result.
std::uint16_t reference_multiply(std::uint32_t a, std::uint32_t b) {
  // The product needs 64 bits, because 65536 * 65536 is 2^32 and would wrap to 0 in 32. The last
  // step folds a remainder of 65536 back to 0: for 0 and 1 the product 65536 stays 65536 modulo
  // 65537 and is returned as 0.
  const std::uint64_t x = a == 0 ? 65536 : a;
  const std::uint64_t y = b == 0 ? 65536 : b;
  return static_cast<std::uint16_t>(x * y % 65537 % 65536);
}

TEST(IdeaCipher, ReproducesThePublishedTestVector) {
  const std::uint16_t key[idea_key_words] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::uint16_t encryption[idea_subkey_count];
  std::uint16_t decryption[idea_subkey_count];
  expand_idea_key(key, encryption);
  invert_idea_key(encryption, decryption);

  const Block plain = block_of(0x0000, 0x0001, 0x0002, 0x0003);
  Block cipher(8);
  Block back(8);
  idea_crypt_block(plain.data(), cipher.data(), encryption);
  EXPECT_EQ(cipher, block_of(0x11FB, 0xED2B, 0x0198, 0x6DE5));
  idea_crypt_block(cipher.data(), back.data(), decryption);
  EXPECT_EQ(back, plain);
}

// Keys with zero words exercise the 0-as-65536 subkeys, and the runner's own
// key is drawn just as the runner draws it.
TEST(IdeaCipher, DecryptionRestoresEveryBlockOfAGeneratedBuffer) {
  std::vector<std::vector<std::uint16_t>> keys = {
      {0, 0, 0, 0, 0, 0, 0, 0},
      {0xFFFF, 0, 1, 0x8000, 0xFFFF, 0, 0xFFFE, 0x7FFF},
  };
  // Setting the generator here fixes the drawn key and the plain bytes after it. The key has to be
  // drawn first, since both come from the same sequence.
  prng_next(1);
  std::vector<std::uint16_t> drawn(idea_key_words);
  for (std::uint16_t& word : drawn)
    word = static_cast<std::uint16_t>(prng_abs_below(60000));
  keys.push_back(drawn);
  const std::uint32_t bytes = 4000;
  Block plain(bytes);
  for (std::uint8_t& byte : plain) byte = static_cast<std::uint8_t>(prng_abs_below(255));

  for (const std::vector<std::uint16_t>& key : keys) {
    std::uint16_t encryption[idea_subkey_count];
    std::uint16_t decryption[idea_subkey_count];
    expand_idea_key(key.data(), encryption);
    invert_idea_key(encryption, decryption);
    Block cipher(bytes, 0);
    Block back(bytes, 0);
    // The 4000 bytes are 500 whole blocks of 8. One call fills both the cipher and the restored
    // buffer, repeating the work for 2 loops.
    idea_pass(plain.data(), cipher.data(), back.data(), bytes, 2, encryption, decryption);
    EXPECT_EQ(back, plain) << "key word 0: " << key[0];
    // Every block is enciphered on its own: equal plain blocks give equal ones.
    Block twice(16);
    idea_crypt_block(plain.data(), twice.data(), encryption);
    idea_crypt_block(plain.data(), twice.data() + 8, encryption);
    EXPECT_TRUE(std::equal(twice.begin(), twice.begin() + 8, cipher.begin()));
    EXPECT_TRUE(std::equal(twice.begin() + 8, twice.end(), cipher.begin()));
    // A pass that merely copied its input would satisfy the round trip, so the cipher text must
    // also differ from the plain text.
    EXPECT_NE(cipher, plain);
  }
}

TEST(IdeaCipher, InvertedKeyCanBeWrittenOverItsSource) {
  const std::uint16_t key[idea_key_words] = {17, 0, 59999, 3, 40000, 1, 2, 65535};
  std::uint16_t encryption[idea_subkey_count];
  std::uint16_t expected[idea_subkey_count];
  expand_idea_key(key, encryption);
  // The expected subkeys go to a separate array first, because the next call overwrites the
  // encryption subkeys it reads.
  invert_idea_key(encryption, expected);
  invert_idea_key(encryption, encryption);
  EXPECT_TRUE(std::equal(expected, expected + idea_subkey_count, encryption));
}

TEST(IdeaArithmetic, MultiplyIsModulo65537WithZeroAs65536) {
  EXPECT_EQ(idea_multiply(0, 0), 1);
  EXPECT_EQ(idea_multiply(0, 1), 0);
  EXPECT_EQ(idea_multiply(1, 0), 0);
  const std::uint16_t partners[] = {0,      1,      2,      3,      0x00FF, 0x7FFF,
                                    0x8000, 0x8001, 0xFFFE, 0xFFFF, 12345,  60001};
  // The counter is 32 bits wide because a 16-bit one would wrap before reaching 65536 and loop
  // forever. Both operand orders are tried, so a special case for zero on just one side would
  // show.
  for (std::uint32_t a = 0; a < 65536; ++a) {
    for (std::uint16_t b : partners) {
      const auto word = static_cast<std::uint16_t>(a);
      ASSERT_EQ(idea_multiply(word, b), reference_multiply(a, b)) << a << " x " << b;
      ASSERT_EQ(idea_multiply(b, word), reference_multiply(a, b)) << b << " x " << a;
    }
  }
}

TEST(IdeaArithmetic, EveryWordTimesItsInverseIsOne) {
  // Zero is its own inverse: it stands for 65536, which is -1 modulo 65537, and -1 times -1 is 1.
  EXPECT_EQ(idea_inverse(0), 0);
  EXPECT_EQ(idea_inverse(1), 1);
  for (std::uint32_t x = 0; x < 65536; ++x) {
    const auto word = static_cast<std::uint16_t>(x);
    const std::uint16_t inverse = idea_inverse(word);
    ASSERT_EQ(reference_multiply(x, inverse), 1) << x;
    ASSERT_EQ(idea_multiply(word, inverse), 1) << x;
  }
}

TEST(IdeaRunner, UsesTheGivenLoopCountAndReleasesItsBuffers) {
  test_support::reset_workload_state();
  // With calibrated set beforehand, the run must keep the loop count of 3 rather than search for
  // one, and it must leave no allocation outstanding.
  idea_params.calibrated = 1;
  idea_params.loop_count = 3;
  idea_params.array_bytes = 64;
  idea_params.min_seconds = 0;
  run_idea();
  EXPECT_EQ(idea_params.calibrated, 1);
  EXPECT_EQ(idea_params.loop_count, 3u);
  EXPECT_GE(idea_params.iterations_per_sec, 0.0);
  EXPECT_EQ(allocation_count, 0);
  test_support::reset_workload_state();
}

// The built program: the report rows of a run with a given size and loop
// count, and the error block when the buffers cannot be had.
TEST(IdeaEndToEnd, RunsTheGivenLoopsOrReportsMemoryItCannotGet) {
  struct Case {
    const char* commands;
    int exit_status;
    std::string tail;
  };
  // The second size is 2^32 - 8, still a multiple of the 8-byte block, so the run gets as far as
  // asking for memory and ends in the error block with exit status 1.
  const Case cases[] = {
      {"IDEARRAYSIZE=8\nIDEALOOPS=2\n", 0,
       "  Array size: 8\n Number of loops: 2\n...done...\n"},
      {"IDEARRAYSIZE=4294967288\nIDEALOOPS=1\n", 1,
       "IDEA:\nERROR CONDITION\nContext: CPU:IDEA\nCode: 1\n"},
  };
  for (const Case& c : cases) {
    test_support::TempDir dir;
    const auto result = test_support::run_commands(
        dir,
        std::string("CUSTOMRUN=T\nDOIDEA=T\nALLSTATS=T\nMINSECONDS=0\n") + c.commands);
    EXPECT_EQ(result.exit_status, c.exit_status) << result.output;
    EXPECT_TRUE(test_support::ends_with(result.output, c.tail)) << result.output;
    if (c.exit_status == 0) {
      EXPECT_NE(result.output.find("\nIDEA:  Iterations/sec.: "), std::string::npos);
    }
  }
}

}  // namespace
