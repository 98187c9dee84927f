// Micro-benchmark of one LU decomposition pass.
#include <benchmark/benchmark.h>

#include <vector>

#include "workloads/float/lu.h"

namespace {

// Times LU passes over copies of one system built before the loop, with work space for every copy.
// The count of values in a matrix is widened before multiplying, so the buffer sizes are computed
// in size_t.
constexpr std::size_t values = std::size_t{lu_order} * lu_order;

void BM_LuPass(benchmark::State& state) {
  const auto count = static_cast<std::uint32_t>(state.range(0));
  std::vector<double> base_matrix(values), base_rhs(lu_order), scale(lu_order);
  std::vector<double> work_matrices(count * values), work_rhs(count * lu_order);
  // This global only borrows the local vector, so it is cleared below before the vector is
  // destroyed.
  row_scale_factors = scale.data();
  make_test_system(base_matrix.data(), lu_order, base_rhs.data());
  for (auto _ : state) {
    benchmark::DoNotOptimize(lu_pass(base_matrix.data(), base_rhs.data(),
                                     work_matrices.data(), work_rhs.data(), count));
    benchmark::ClobberMemory();
  }
  row_scale_factors = nullptr;
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_LuPass)->Arg(1)->Arg(64);

}  // namespace
