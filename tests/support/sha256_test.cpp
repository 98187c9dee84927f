/*
 * Hashes each text in a single call and compares the result with its known lowercase hex digest.
 */
#include "support/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// FIPS 180-4 example digests, and lengths around the padding boundaries.
TEST(Sha256, KnownDigests) {
  struct Case {
    std::string text;
    const char* digest;
  };
  // 56 bytes plus the 0x80 byte and 8-byte length make 65, so padding spills into a second 64-byte
  // block; 1000000 is exactly 15625 blocks.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    // A failure shows the text's length, which differs in each case.
    EXPECT_EQ(
        sha256_hex(reinterpret_cast<const std::uint8_t*>(c.text.data()), c.text.size()),
        c.digest)
        << c.text.size();
  }
}

}  // namespace
