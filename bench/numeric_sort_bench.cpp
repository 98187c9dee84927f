// Micro-benchmarks of the numeric sort.
#include <benchmark/benchmark.h>

#include <vector>

#include "workloads/integer/numeric_sort.h"

namespace {

// Times the numeric sort in two ways, as a whole pass over several arrays and as a bare heap sort
// of one array. An item in the pass is one sorted array.
void BM_NumericSortPass(benchmark::State& state) {
  const auto count = static_cast<std::uint32_t>(state.range(0));
  const std::uint32_t length = 8111;
  std::vector<std::int32_t> arrays(std::size_t{count} * length);
  for (auto _ : state) {
    benchmark::DoNotOptimize(time_numeric_sort_pass(arrays.data(), length, count));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_NumericSortPass)->Arg(1)->Arg(16);

}  // namespace

namespace {

// The sort alone, on freshly generated data each time.
void BM_HeapSortNumbers(benchmark::State& state) {
  const std::uint32_t length = 8111;
  std::vector<std::int32_t> array(length);
  for (auto _ : state) {
    state.PauseTiming();
    // Sorting is in place, so without this refill later iterations would sort already ordered
    // data.
    fill_numeric_arrays(array.data(), length, 1);
    state.ResumeTiming();
    // The second argument is the last index, 8110, not the length.
    heap_sort_numbers(array.data(), length - 1);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_HeapSortNumbers);

}  // namespace
