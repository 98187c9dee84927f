// Micro-benchmarks of the assignment workload.
#include <benchmark/benchmark.h>

#include <vector>

#include "workloads/integer/assignment.h"

namespace {

// One timed pass: preparing the matrices and solving them.
void BM_AssignmentPass(benchmark::State& state) {
  const auto count = static_cast<std::uint32_t>(state.range(0));
  std::vector<std::int32_t> block(std::size_t{count} * assignment_cells);
  for (auto _ : state) {
    benchmark::DoNotOptimize(assignment_pass(block.data(), count));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_AssignmentPass)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// The solve alone, on a fresh copy of the generated matrix each time.
void BM_SolveAssignment(benchmark::State& state) {
  std::vector<std::int32_t> generated(assignment_cells);
  fill_cost_matrix(generated.data());
  std::vector<std::int32_t> matrix(assignment_cells);
  for (auto _ : state) {
    state.PauseTiming();
    copy_cost_matrix(generated.data(), matrix.data());
    state.ResumeTiming();
    benchmark::DoNotOptimize(solve_assignment(matrix.data()));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SolveAssignment)->Unit(benchmark::kMillisecond);

}  // namespace
