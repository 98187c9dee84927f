// IDEA cipher workload: 16-bit multiply, add and exclusive-or arithmetic.
#pragma once

#include <cstdint>

#include "workloads/workload.h"

// The parameter record: it begins with `calibrated` and `min_seconds`,
// as every record does; the field order and widths are fixed.
struct IdeaParams {
  std::int32_t calibrated;
  std::uint32_t min_seconds;
  std::uint32_t array_bytes;
  std::uint32_t loop_count;   // encrypt-and-decrypt loops per pass
  double iterations_per_sec;  // loops per second
};

extern IdeaParams idea_params;

inline constexpr int idea_key_words = 8;
inline constexpr int idea_subkey_count = 52;  // 6 per round for 8 rounds, then 4
inline constexpr std::uint32_t idea_block_bytes = 8;

PassResult run_idea();

// Encrypts every whole 8-byte block of `plaintext` into `ciphertext` and then
// decrypts every block of `ciphertext` into `decrypted`, `loop_count` times.
// Returns the ticks of the whole pass.
std::uint32_t idea_pass(const std::uint8_t* plaintext, std::uint8_t* ciphertext,
                        std::uint8_t* decrypted, std::uint32_t byte_count,
                        std::uint32_t loop_count, const std::uint16_t* encryption_subkeys,
                        const std::uint16_t* decryption_subkeys);

// The key and the plaintext as the runner draws them, continuing the
// generator's sequence right after its reset: 8 key words below 60000, then
// plaintext bytes 0..254.
void draw_idea_key(std::uint16_t* key);
void fill_idea_plaintext(std::uint8_t* plaintext, std::uint32_t byte_count);

// One 8-byte block, read and written as four little-endian 16-bit words.
// Encrypts with encryption subkeys, decrypts with decryption subkeys.
void idea_crypt_block(const std::uint8_t* input, std::uint8_t* output,
                      const std::uint16_t* subkeys);

// key: 8 words, word 0 the most significant. Fills 52 subkeys.
void expand_idea_key(const std::uint16_t* key, std::uint16_t* encryption_subkeys);
// Fills 52 decryption subkeys; the destination may be the source.
void invert_idea_key(const std::uint16_t* encryption_subkeys,
                     std::uint16_t* decryption_subkeys);

// Multiplication modulo 65537, the word 0 standing for 65536.
std::uint16_t idea_multiply(std::uint16_t a, std::uint16_t b);
// Multiplicative inverse modulo 65537 under the same convention; 0 and 1 are
// their own inverses.
std::uint16_t idea_inverse(std::uint16_t x);

extern const Workload idea_workload;
