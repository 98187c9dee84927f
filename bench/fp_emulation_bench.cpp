// Micro-benchmark of one FP-emulation sweep over the default 3000 elements.
#include <benchmark/benchmark.h>

#include <vector>

#include "support/prng.h"
#include "workloads/integer/fp_emulation.h"

namespace {

// Measures one sweep per iteration over operands drawn once before the loop, so their generation
// is not timed.
void BM_FpEmulationSweep(benchmark::State& state) {
  const std::uint32_t length = 3000;
  std::vector<SoftFloat> first(length);
  std::vector<SoftFloat> second(length);
  std::vector<SoftFloat> results(length);
  // Seeding must come before the fill, so that the operands do not depend on which benchmarks ran
  // earlier.
  prng_next(1);
  fill_fp_operands(first.data(), second.data(), length);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        time_fp_sweeps(first.data(), second.data(), results.data(), length, 1));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * length);
}
BENCHMARK(BM_FpEmulationSweep);

}  // namespace
