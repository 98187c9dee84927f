// Micro-benchmark of one bitfield pass (the drawing of the runs included).
#include <benchmark/benchmark.h>

#include <vector>

#include "workloads/integer/bitfield.h"

namespace {

// Repeats a whole bitfield pass over one 32768-word field, with a descriptor slot per operation.
// Each pass reports its bit count through a pointer, and the sum becomes the item count, so
// throughput reads as bits per second, not operations.
void BM_BitfieldPass(benchmark::State& state) {
  const auto op_count = static_cast<std::int32_t>(state.range(0));
  std::vector<std::uint32_t> field(32768, 0);
  std::vector<BitRunDescriptor> descriptors(static_cast<std::size_t>(op_count));
  std::uint64_t bits_done = 0;
  for (auto _ : state) {
    std::uint64_t bits = 0;
    benchmark::DoNotOptimize(
        time_bitfield_pass(field.data(), descriptors.data(), op_count, &bits));
    benchmark::ClobberMemory();
    bits_done += bits;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(bits_done));  // bits
}
BENCHMARK(BM_BitfieldPass)->Arg(30)->Arg(300);

}  // namespace
