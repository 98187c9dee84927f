// Micro-benchmark of one Fourier pass.
#include <benchmark/benchmark.h>

#include <vector>

#include "workloads/float/fourier.h"

namespace {

// Times whole Fourier passes that write into two coefficient arrays allocated once, so allocation
// stays outside the measurement.
void BM_FourierPass(benchmark::State& state) {
  const auto count = static_cast<std::uint32_t>(state.range(0));
  std::vector<double> cosine(count);
  std::vector<double> sine(count);
  for (auto _ : state) {
    benchmark::DoNotOptimize(fourier_pass(cosine.data(), sine.data(), count));
    benchmark::ClobberMemory();
  }
  // For count 100 this is 199 items per pass, two arrays less one value.
  state.SetItemsProcessed(state.iterations() * (2 * std::int64_t{count} - 1));
}
BENCHMARK(BM_FourierPass)->Arg(100)->Arg(1000);

}  // namespace
