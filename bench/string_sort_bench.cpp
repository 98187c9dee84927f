// Micro-benchmark of one string-sort pass (generation included: the
// benchmark times the whole call).
#include <benchmark/benchmark.h>

#include <vector>

#include "workloads/integer/string_sort.h"

namespace {

void BM_StringSortPass(benchmark::State& state) {
  const auto count = static_cast<std::uint32_t>(state.range(0));
  const std::uint32_t array_bytes = 8111;
  std::vector<std::uint8_t> arrays(std::size_t{count} *
                                   (array_bytes + string_array_spare_bytes));
  for (auto _ : state) {
    benchmark::DoNotOptimize(time_string_sort_pass(arrays.data(), count, array_bytes));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_StringSortPass)->Arg(1)->Arg(16);

}  // namespace
