// Micro-benchmark of one IDEA pass over the default 4000-byte buffer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "support/prng.h"
#include "workloads/integer/idea.h"

namespace {

// Prepares one key, both subkey schedules and the plain text before the loop, then times passes
// over them. An item is one loop over the whole buffer, not one cipher block.
void BM_IdeaPass(benchmark::State& state) {
  const auto loops = static_cast<std::uint32_t>(state.range(0));
  const std::uint32_t bytes = 4000;
  // Key and plain text come from one generator sequence, so swapping their draws would change
  // both.
  prng_next(1);
  std::uint16_t key[idea_key_words];
  for (std::uint16_t& word : key)
    word = static_cast<std::uint16_t>(prng_abs_below(60000));
  std::uint16_t encryption[idea_subkey_count];
  std::uint16_t decryption[idea_subkey_count];
  expand_idea_key(key, encryption);
  // The decryption subkeys are derived from the encryption ones, so the expansion must run first.
  invert_idea_key(encryption, decryption);
  std::vector<std::uint8_t> plain(bytes);
  for (std::uint8_t& byte : plain) byte = static_cast<std::uint8_t>(prng_abs_below(255));
  std::vector<std::uint8_t> cipher(bytes);
  std::vector<std::uint8_t> back(bytes);
  for (auto _ : state) {
    benchmark::DoNotOptimize(idea_pass(plain.data(), cipher.data(), back.data(), bytes,
                                       loops, encryption, decryption));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * loops);
}
BENCHMARK(BM_IdeaPass)->Arg(1)->Arg(100);

}  // namespace
