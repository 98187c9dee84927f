// LU decomposition: how many copies of one generated 101 x 101 linear system
// per second the machine solves by Crout factorisation with scaled partial
// pivoting and forward and back substitution. Only the solves are timed.
#include "workloads/float/lu.h"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>

#include "support/errors.h"
#include "support/float_model.h"
#include "support/memory.h"
#include "support/prng.h"
#include "support/ticks.h"
#include "workloads/float/lu_check.h"
#include "workloads/runner.h"

double* row_scale_factors = nullptr;

LuParams lu_params;

// The start of every run; min_seconds comes from MINSECONDS.
constexpr LuParams lu_params_defaults = {0, 0, 0, 0.0};

namespace {

constexpr const char* context_text = "FPU:LU";

constexpr std::int64_t matrix_values = std::int64_t{lu_order} * lu_order;

// Calibration tries 1, 2, 3, ... copies, up to the largest count whose work
// matrices (count x 101 x 101 doubles) the allocator can still take.
constexpr std::uint32_t last_count = static_cast<std::uint32_t>(
    std::numeric_limits<std::int32_t>::max() / (matrix_values * 8));

// The arrays of one runner call; a work array is null while not held.
struct LuArrays {
  double* base_matrix;
  double* base_rhs;
  double* work_matrices;
  double* work_rhs;
};

void release_all(const LuArrays& arrays) {
  release_lu_arrays(arrays.base_matrix, arrays.base_rhs, arrays.work_matrices,
                    arrays.work_rhs);
}

// Acquires `values` doubles, or reports, releases what is held and ends the
// run. Arrays not yet acquired are null and are passed over.
double* acquire_or_abort(std::int64_t values, const LuArrays& held) {
  return static_cast<double*>(
      mem_acquire_or_abort(values * 8, context_text,
                           {held.base_matrix, held.base_rhs, row_scale_factors,
                            held.work_matrices, held.work_rhs}));
}

void acquire_work_arrays(std::uint32_t count, LuArrays* arrays) {
  arrays->work_matrices = acquire_or_abort(count * matrix_values, *arrays);
  arrays->work_rhs = acquire_or_abort(std::int64_t{count} * lu_order, *arrays);
}

void release_work_arrays(LuArrays* arrays) {
  mem_release_unchecked(arrays->work_matrices);
  mem_release_unchecked(arrays->work_rhs);
  arrays->work_matrices = nullptr;
  arrays->work_rhs = nullptr;
}

// One calibration attempt: its own work arrays for `count` copies.
std::uint32_t calibration_pass(std::uint32_t count, void* context) {
  LuArrays& arrays = *static_cast<LuArrays*>(context);
  acquire_work_arrays(count, &arrays);
  const std::uint32_t ticks = lu_pass(arrays.base_matrix, arrays.base_rhs,
                                      arrays.work_matrices, arrays.work_rhs, count);
  release_work_arrays(&arrays);
  return ticks;
}

std::uint32_t measured_pass(std::uint32_t count, void* context) {
  const LuArrays& arrays = *static_cast<LuArrays*>(context);
  return lu_pass(arrays.base_matrix, arrays.base_rhs, arrays.work_matrices,
                 arrays.work_rhs, count);
}

void acquire_measured(std::uint32_t count, void* context) {
  acquire_work_arrays(count, static_cast<LuArrays*>(context));
}

void release_measured(void* context) { release_all(*static_cast<LuArrays*>(context)); }

std::uint32_t array_limit_hit(void* context) {
  release_all(*static_cast<LuArrays*>(context));
  fatal_error("FPU:LU -- Array limit reached");
}

}  // namespace

PassResult run_lu() {
  LuArrays arrays = {nullptr, nullptr, nullptr, nullptr};
  row_scale_factors = nullptr;
  arrays.base_matrix = acquire_or_abort(matrix_values, arrays);
  arrays.base_rhs = acquire_or_abort(lu_order, arrays);
  row_scale_factors = acquire_or_abort(lu_order, arrays);
  make_test_system(arrays.base_matrix, lu_order, arrays.base_rhs);
  return run_workload_passes(lu_workload, {.count = {.u32 = &lu_params.array_count},
                                           .grid = {1, 1, last_count},
                                           .search = nullptr,
                                           .calibration_pass = calibration_pass,
                                           .measured_pass = measured_pass,
                                           .context = &arrays,
                                           .no_count_found = array_limit_hit,
                                           .acquire = acquire_measured,
                                           .release = release_measured,
                                           .work_done = nullptr});
}

// The draws alternate between the right-hand side and the diagonal (rhs[0],
// a[0][0], rhs[1], a[1][1], ...), then come in (r, s) pairs; this order is
// deliberate, every run and every compiler must build the same system.
void make_test_system(double* matrix, int n, double* rhs) {
  if (n < 1) return;
  prng_next(1);  // reset; this first value is not used
  for (int i = 0; i < n; ++i) {
    rhs[i] = prng_abs_below(100) + 1;
    for (int j = 0; j < n; ++j) {
      matrix[i * n + j] = j == i ? prng_abs_below(1000) + 1 : 0.0;
    }
  }
  // A pair with r = s changes nothing but still counts as one of the 8n.
  for (int step = 0; step < 8 * n; ++step) {
    const int r = prng_abs_below(n);
    const int s = prng_abs_below(n);
    if (r == s) continue;
    const double f = r < s ? 1.0 : -1.0;
    for (int j = 0; j < n; ++j) matrix[r * n + j] += f * matrix[s * n + j];
    rhs[r] += f * rhs[s];
  }
}

std::uint32_t lu_pass(const double* base_matrix, const double* base_rhs,
                      double* work_matrices, double* work_rhs, std::uint32_t count) {
  const std::size_t matrix_bytes = sizeof(double) * lu_order * lu_order;
  const std::size_t rhs_bytes = sizeof(double) * lu_order;
  for (std::uint32_t i = 0; i < count; ++i) {
    mem_move(work_matrices + std::size_t{i} * lu_order * lu_order, base_matrix,
             matrix_bytes);
    mem_move(work_rhs + std::size_t{i} * lu_order, base_rhs, rhs_bytes);
  }
  const std::uint32_t start = ticks_now();
  // Each solution stays in its work slot, which outlives the pass.
  for (std::uint32_t i = 0; i < count; ++i) {
    solve_linear_system(work_matrices + std::size_t{i} * lu_order * lu_order, lu_order,
                        work_rhs + std::size_t{i} * lu_order);
  }
  return ticks_since(start);
}

int solve_linear_system(double* matrix, int n, double* rhs) {
  int pivot_rows[lu_order];
  if (n > lu_order) return 0;
  if (lu_factor(matrix, n, pivot_rows) == 0) return 0;
  lu_substitute(matrix, n, pivot_rows, rhs);
  return 1;
}

// Crout order, column by column. Every inner product runs in increasing k
// in one running value stored once, so the rounding is the same everywhere.
int lu_factor(double* matrix, int n, int* pivot_rows) {
  double* const v = row_scale_factors;
  auto at = [matrix, n](int row, int column) -> double& {
    return matrix[row * n + column];
  };

  for (int i = 0; i < n; ++i) {
    double big = 0.0;
    for (int k = 0; k < n; ++k) {
      const double magnitude = std::fabs(at(i, k));
      if (magnitude > big) big = magnitude;
    }
    if (big == 0.0) return 0;  // later rows deliberately stay unscaled
    v[i] = 1.0 / big;
  }

  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < j; ++i) {
      double sum = at(i, j);
      for (int k = 0; k < i; ++k) sum = sum - at(i, k) * at(k, j);
      at(i, j) = sum;
    }
    // Greater-or-equal: a tie goes to the later row, and a column of zero
    // candidates picks the last row. Deliberate.
    double big = 0.0;
    int pivot = j;
    for (int i = j; i < n; ++i) {
      double sum = at(i, j);
      for (int k = 0; k < j; ++k) sum = sum - at(i, k) * at(k, j);
      at(i, j) = sum;
      const double scaled = v[i] * std::fabs(sum);
      if (scaled >= big) {
        big = scaled;
        pivot = i;
      }
    }
    if (pivot != j) {
      for (int k = 0; k < n; ++k) {
        const double held = at(pivot, k);
        at(pivot, k) = at(j, k);
        at(j, k) = held;
      }
      const double held = v[pivot];
      v[pivot] = v[j];
      v[j] = held;
    }
    pivot_rows[j] = pivot;
    // An exact zero pivot becomes tiny so the solve goes on.
    if (at(j, j) == 0.0) at(j, j) = 1e-20;
    if (j < n - 1) {
      // Multiplication by the reciprocal, not division: deliberate.
      const double reciprocal = 1.0 / at(j, j);
      for (int i = j + 1; i < n; ++i) at(i, j) = at(i, j) * reciprocal;
    }
  }
  return 1;
}

void lu_substitute(const double* matrix, int n, const int* pivot_rows, double* rhs) {
  auto at = [matrix, n](int row, int column) { return matrix[row * n + column]; };
  // Forward: undo the row exchanges as we go. Until the first nonzero value
  // of the permuted rhs, L times a zero prefix is zero, so those products
  // are skipped from `first` on.
  int first = -1;
  for (int i = 0; i < n; ++i) {
    const int p = pivot_rows[i];
    double sum = rhs[p];
    rhs[p] = rhs[i];
    if (first != -1) {
      for (int k = first; k < i; ++k) sum = sum - at(i, k) * rhs[k];
    } else if (sum != 0.0) {
      first = i;
    }
    rhs[i] = sum;
  }
  for (int i = n - 1; i >= 0; --i) {
    double sum = rhs[i];
    for (int k = i + 1; k < n; ++k) sum = sum - at(i, k) * rhs[k];
    rhs[i] = sum / at(i, i);
  }
}

void release_lu_arrays(double* base_matrix, double* base_rhs, double* work_matrices,
                       double* work_rhs) {
  mem_release_unchecked(base_matrix);
  mem_release_unchecked(base_rhs);
  mem_release_unchecked(row_scale_factors);
  row_scale_factors = nullptr;
  mem_release_unchecked(work_matrices);
  mem_release_unchecked(work_rhs);
}

// How the run driver, the command files and the report see this workload.
namespace {

const KeywordRow lu_keywords[] = {
    count_keyword("LUNUMARRAYS", {.u32 = &lu_params.array_count}, keyword_u32_max,
                  &lu_params.calibrated, "copies of the linear system solved per pass"),
    seconds_keyword("LUMINSECONDS", &lu_params.min_seconds),
};

const WorkloadSize lu_sizes[] = {
    {"array_count", {.u32 = &lu_params.array_count}},
};

void lu_details(const std::int64_t* sizes, DetailLines* lines) {
  std::snprintf(lines->first, sizeof lines->first, "  Number of arrays: %lu\n",
                static_cast<unsigned long>(sizes[0]));
  lines->second[0] = '\0';
}

}  // namespace

const Workload lu_workload = {
    .name = "LU DECOMPOSITION",
    .group = WorkloadGroup::floating_point,
    .baseline_rate = 19.3031,
    .run = run_lu,
    .calibrated = &lu_params.calibrated,
    .min_seconds = &lu_params.min_seconds,
    .iterations_per_sec = &lu_params.iterations_per_sec,
    .enable_keyword = "DOLU",
    .keywords = lu_keywords,
    .keyword_count = std::size(lu_keywords),
    .sizes = lu_sizes,
    .size_count = std::size(lu_sizes),
    .details = lu_details,
    .params = workload_params(lu_params, lu_params_defaults),
    .check = check_lu,
    .check_values = &lu_check_values,
};
