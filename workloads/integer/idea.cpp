// IDEA cipher workload: how many times per second a buffer of random bytes is
// encrypted block by block and decrypted again. Key, subkeys and plaintext
// are made outside the timed passes; the decrypted data is not checked.
#include "workloads/integer/idea.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "support/memory.h"
#include "support/prng.h"
#include "support/ticks.h"
#include "workloads/integer/idea_check.h"
#include "workloads/runner.h"

IdeaParams idea_params;

// The start of every run; min_seconds comes from MINSECONDS.
constexpr IdeaParams idea_params_defaults = {0, 0, 4000, 0, 0.0};

namespace {

constexpr const char* context_text = "CPU:IDEA";

// Loop counts calibration tries: 100, 110, ... 49990. When none of them is
// slow enough the runner takes 50000 without a pass at that count.
constexpr CalibrationGrid loop_grid{100, 10, 49990};
constexpr std::uint32_t loop_limit = 50000;

// What one pass needs; the buffers do not depend on the loop count. The
// runner releases them through it.
struct IdeaWork {
  std::uint8_t* plaintext;
  std::uint8_t* ciphertext;
  std::uint8_t* decrypted;
  std::uint32_t byte_count;
  const std::uint16_t* encryption_subkeys;
  const std::uint16_t* decryption_subkeys;
};

std::uint32_t pass_at(std::uint32_t loop_count, void* context) {
  const IdeaWork& work = *static_cast<const IdeaWork*>(context);
  return idea_pass(work.plaintext, work.ciphertext, work.decrypted, work.byte_count,
                   loop_count, work.encryption_subkeys, work.decryption_subkeys);
}

// When no count on the grid is slow enough.
std::uint32_t take_loop_limit(void*) { return loop_limit; }

void release_buffers(void* context) {
  const IdeaWork& work = *static_cast<const IdeaWork*>(context);
  mem_release_unchecked(work.plaintext);
  mem_release_unchecked(work.ciphertext);
  mem_release_unchecked(work.decrypted);
}

// The key continues the sequence right after the reset; every word < 60000.
void draw_key(std::uint16_t* key) {
  for (int i = 0; i < idea_key_words; ++i) {
    key[i] = static_cast<std::uint16_t>(prng_abs_below(60000));
  }
}

// Bytes 0..254, drawn after the key words.
void fill_plaintext(std::uint8_t* plaintext, std::uint32_t byte_count) {
  for (std::uint32_t i = 0; i < byte_count; ++i) {
    plaintext[i] = static_cast<std::uint8_t>(prng_abs_below(255));
  }
}

// Words are assembled from bytes low byte first on every processor, never
// loaded in the host's byte order, so the cipher sees the same words everywhere.
std::uint16_t load_word(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

void store_word(std::uint8_t* bytes, std::uint16_t word) {
  bytes[0] = static_cast<std::uint8_t>(word);
  bytes[1] = static_cast<std::uint8_t>(word >> 8);
}

std::uint16_t negate(std::uint16_t x) { return static_cast<std::uint16_t>(0u - x); }

}  // namespace

std::uint16_t idea_multiply(std::uint16_t a, std::uint16_t b) {
  if (a == 0) return static_cast<std::uint16_t>(1u - b);
  if (b == 0) return static_cast<std::uint16_t>(1u - a);
  const std::uint32_t product = std::uint32_t{a} * b;
  const std::uint16_t low = static_cast<std::uint16_t>(product);
  const std::uint16_t high = static_cast<std::uint16_t>(product >> 16);
  // 2^16 = -1 modulo 65537, so a*b = low - high; a borrow wraps by 65536
  // where 65537 was meant, hence the 1.
  return static_cast<std::uint16_t>(low - high + (low < high ? 1 : 0));
}

std::uint16_t idea_inverse(std::uint16_t x) {
  if (x <= 1) return x;
  // Extended Euclid on 65537 and x, keeping only the cofactors of x. They
  // are carried as magnitudes whose signs alternate, so one exit negates.
  std::uint32_t t1 = 0x10001u / x;
  std::uint32_t y = 0x10001u % x;
  if (y == 1) return static_cast<std::uint16_t>(1u - t1);
  std::uint32_t a = x;
  std::uint32_t t0 = 1;
  for (;;) {
    std::uint32_t q = a / y;
    a = a % y;
    t0 += q * t1;
    if (a == 1) return static_cast<std::uint16_t>(t0);
    q = y / a;
    y = y % a;
    t1 += q * t0;
    if (y == 1) return static_cast<std::uint16_t>(1u - t1);
  }
}

void expand_idea_key(const std::uint16_t* key, std::uint16_t* encryption_subkeys) {
  std::uint16_t group[idea_key_words];
  std::copy(key, key + idea_key_words, group);
  for (int made = 0;;) {
    for (int j = 0; j < idea_key_words && made < idea_subkey_count; ++j) {
      encryption_subkeys[made++] = group[j];
    }
    if (made == idea_subkey_count) return;
    // The 128 bits rotated left by 25: one whole word and 9 bits more.
    std::uint16_t rotated[idea_key_words];
    for (int j = 0; j < idea_key_words; ++j) {
      const std::uint16_t next = group[(j + 1) % idea_key_words];
      const std::uint16_t after = group[(j + 2) % idea_key_words];
      rotated[j] = static_cast<std::uint16_t>(next << 9 | after >> 7);
    }
    std::copy(rotated, rotated + idea_key_words, group);
  }
}

// Group j of the result undoes encryption group 8 - j: multiplicative and
// additive inverses, with the two additive subkeys exchanged in the inner
// rounds because the round swaps x2 and x3. The multiply-add subkeys of
// round j are those of encryption round 7 - j, unchanged.
void invert_idea_key(const std::uint16_t* encryption_subkeys,
                     std::uint16_t* decryption_subkeys) {
  const std::uint16_t* e = encryption_subkeys;
  std::uint16_t temp[idea_subkey_count];
  for (int j = 0; j <= 8; ++j) {
    const int from = 6 * (8 - j);
    const bool swap = j != 0 && j != 8;
    temp[6 * j] = idea_inverse(e[from]);
    temp[6 * j + 1] = negate(e[from + (swap ? 2 : 1)]);
    temp[6 * j + 2] = negate(e[from + (swap ? 1 : 2)]);
    temp[6 * j + 3] = idea_inverse(e[from + 3]);
    if (j < 8) {
      temp[6 * j + 4] = e[6 * (7 - j) + 4];
      temp[6 * j + 5] = e[6 * (7 - j) + 5];
    }
  }
  std::copy(temp, temp + idea_subkey_count, decryption_subkeys);
  std::fill(temp, temp + idea_subkey_count, std::uint16_t{0});
}

void idea_crypt_block(const std::uint8_t* input, std::uint8_t* output,
                      const std::uint16_t* subkeys) {
  std::uint16_t x1 = load_word(input);
  std::uint16_t x2 = load_word(input + 2);
  std::uint16_t x3 = load_word(input + 4);
  std::uint16_t x4 = load_word(input + 6);
  const std::uint16_t* k = subkeys;
  for (int round = 0; round < 8; ++round, k += 6) {
    x1 = idea_multiply(x1, k[0]);
    x2 = static_cast<std::uint16_t>(x2 + k[1]);
    x3 = static_cast<std::uint16_t>(x3 + k[2]);
    x4 = idea_multiply(x4, k[3]);
    std::uint16_t t2 = idea_multiply(static_cast<std::uint16_t>(x1 ^ x3), k[4]);
    const std::uint16_t t1 =
        idea_multiply(static_cast<std::uint16_t>((x2 ^ x4) + t2), k[5]);
    t2 = static_cast<std::uint16_t>(t2 + t1);
    x1 = static_cast<std::uint16_t>(x1 ^ t1);
    x4 = static_cast<std::uint16_t>(x4 ^ t2);
    const std::uint16_t middle = static_cast<std::uint16_t>(x2 ^ t2);
    x2 = static_cast<std::uint16_t>(x3 ^ t1);
    x3 = middle;
  }
  // The output transformation takes x3 before x2, undoing the last swap.
  store_word(output, idea_multiply(x1, k[0]));
  store_word(output + 2, static_cast<std::uint16_t>(x3 + k[1]));
  store_word(output + 4, static_cast<std::uint16_t>(x2 + k[2]));
  store_word(output + 6, idea_multiply(x4, k[3]));
}

std::uint32_t idea_pass(const std::uint8_t* plaintext, std::uint8_t* ciphertext,
                        std::uint8_t* decrypted, std::uint32_t byte_count,
                        std::uint32_t loop_count, const std::uint16_t* encryption_subkeys,
                        const std::uint16_t* decryption_subkeys) {
  // Whole blocks only; the settings check admits multiples of 8 alone.
  const std::uint32_t end = byte_count / idea_block_bytes * idea_block_bytes;
  const std::uint32_t start = ticks_now();
  for (std::uint32_t loop = 0; loop < loop_count; ++loop) {
    for (std::uint32_t i = 0; i < end; i += idea_block_bytes) {
      idea_crypt_block(plaintext + i, ciphertext + i, encryption_subkeys);
    }
    for (std::uint32_t i = 0; i < end; i += idea_block_bytes) {
      idea_crypt_block(ciphertext + i, decrypted + i, decryption_subkeys);
    }
  }
  return ticks_since(start);
}

PassResult run_idea() {
  // The same key and plaintext on every call of every run.
  prng_next(1);
  std::uint16_t key[idea_key_words];
  std::uint16_t encryption_subkeys[idea_subkey_count];
  std::uint16_t decryption_subkeys[idea_subkey_count];
  draw_key(key);
  expand_idea_key(key, encryption_subkeys);
  invert_idea_key(encryption_subkeys, decryption_subkeys);

  const std::uint32_t size = idea_params.array_bytes;
  // On a failure the buffers already held are released in acquisition order.
  auto* plaintext = static_cast<std::uint8_t*>(mem_acquire_or_abort(size, context_text));
  auto* ciphertext =
      static_cast<std::uint8_t*>(mem_acquire_or_abort(size, context_text, {plaintext}));
  auto* decrypted = static_cast<std::uint8_t*>(
      mem_acquire_or_abort(size, context_text, {plaintext, ciphertext}));
  fill_plaintext(plaintext, size);

  IdeaWork work{plaintext, ciphertext,         decrypted,
                size,      encryption_subkeys, decryption_subkeys};
  return run_workload_passes(idea_workload, {.count = {.u32 = &idea_params.loop_count},
                                             .grid = loop_grid,
                                             .search = nullptr,
                                             .calibration_pass = pass_at,
                                             .measured_pass = pass_at,
                                             .context = &work,
                                             .no_count_found = take_loop_limit,
                                             .acquire = nullptr,
                                             .release = release_buffers,
                                             .work_done = nullptr});
}

void draw_idea_key(std::uint16_t* key) { draw_key(key); }

void fill_idea_plaintext(std::uint8_t* plaintext, std::uint32_t byte_count) {
  fill_plaintext(plaintext, byte_count);
}
// How the run driver, the command files and the report see this workload.
namespace {

const KeywordRow idea_keywords[] = {
    size_keyword("IDEARRAYSIZE", {.u32 = &idea_params.array_bytes}, 8, 4294967288, "4000",
                 "bytes enciphered per loop", 8),
    count_keyword("IDEALOOPS", {.u32 = &idea_params.loop_count}, keyword_u32_max,
                  &idea_params.calibrated, "encrypt-and-decrypt loops per pass"),
    seconds_keyword("IDEAMINSECONDS", &idea_params.min_seconds),
};

const WorkloadSize idea_sizes[] = {
    {"array_bytes", {.u32 = &idea_params.array_bytes}},
    {"loop_count", {.u32 = &idea_params.loop_count}},
};

void idea_details(const std::int64_t* sizes, DetailLines* lines) {
  // One leading blank on the second line only, as the report always had.
  std::snprintf(lines->first, sizeof lines->first, "  Array size: %lu\n",
                static_cast<unsigned long>(sizes[0]));
  std::snprintf(lines->second, sizeof lines->second, " Number of loops: %lu\n",
                static_cast<unsigned long>(sizes[1]));
}

}  // namespace

const Workload idea_workload = {
    .name = "IDEA",
    .group = WorkloadGroup::integer,
    .baseline_rate = 65.382,
    .run = run_idea,
    .calibrated = &idea_params.calibrated,
    .min_seconds = &idea_params.min_seconds,
    .iterations_per_sec = &idea_params.iterations_per_sec,
    .enable_keyword = "DOIDEA",
    .keywords = idea_keywords,
    .keyword_count = std::size(idea_keywords),
    .sizes = idea_sizes,
    .size_count = std::size(idea_sizes),
    .details = idea_details,
    .params = workload_params(idea_params, idea_params_defaults),
    .check = check_idea,
    .check_values = &idea_check_values,
};
