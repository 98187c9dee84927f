// Micro-benchmark of one Huffman pass over a generated 5000-byte text.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "support/prng.h"
#include "workloads/integer/huffman.h"

namespace {

// Runs Huffman passes over one text made before timing starts, with the stream, output and node
// buffers reused by every iteration. An item is one cycle, so rates for 1 and 100 cycles compare
// directly.
void BM_HuffmanPass(benchmark::State& state) {
  const auto cycles = static_cast<std::uint32_t>(state.range(0));
  const std::uint32_t bytes = 5000;
  std::vector<std::uint8_t> text(bytes);
  prng_next(1);
  generate_text(text.data(), bytes - 1, 500);
  // The generator is given 4999 bytes, which leaves index 4999 for this zero.
  text[bytes - 1] = 0;
  std::vector<std::uint8_t> stream(bytes);
  std::vector<std::uint8_t> output(bytes);
  std::vector<HuffmanNode> nodes(huffman_node_count);
  for (auto _ : state) {
    benchmark::DoNotOptimize(huffman_pass(text.data(), stream.data(), output.data(),
                                          bytes, cycles, nodes.data()));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * cycles);
}
BENCHMARK(BM_HuffmanPass)->Arg(1)->Arg(100);

}  // namespace
