// The cost of timing one pass: the tick clock's start and end readings as
// every pass takes them (wall clock and the thread's CPU clock), beside two
// bare wall-clock readings. The difference is what the on-CPU figure adds
// to each pass, outside its timed interval.
#include <benchmark/benchmark.h>

#include <chrono>

#include "support/ticks.h"

namespace {

void BM_PassClockReadings(benchmark::State& state) {
  for (auto _ : state) {
    const std::uint32_t start = ticks_now();
    benchmark::DoNotOptimize(ticks_since(start));
    benchmark::DoNotOptimize(ticks_latest_oncpu_seconds());
  }
}
BENCHMARK(BM_PassClockReadings);

void BM_TwoWallClockReadings(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::chrono::steady_clock::now());
    benchmark::DoNotOptimize(std::chrono::steady_clock::now());
  }
}
BENCHMARK(BM_TwoWallClockReadings);

}  // namespace
