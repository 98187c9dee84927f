// LU validation: the solution of the generated system compared with the
// expected values and with the exact solution.
#include "workloads/float/lu_check.h"

#include <cmath>
#include <utility>

#include "support/prng.h"
#include "workloads/float/lu.h"

namespace {

constexpr int n = lu_order;
constexpr double unit_roundoff = 0x1p-53;

// Tolerance against the expected solution: two ulps of each component (4u
// relative, u = 2^-53).
//
// The solve calls nothing from the maths library (fabs is exact) and, with
// contraction off, every operation is an IEEE operation in a fixed order, so
// every correct build reproduces the expected solution bit for bit; the two
// ulps are a margin, not an allowance anything correct needs. They sit far
// below what any change of the work does: the system's condition number is
// 4.0e7 (lu_condition_number), so a single rounding changed anywhere in the
// some 343,000 operations of the factorisation can move the solution by up to
// cond x u = 4.5e-9 relative. Measured: a -O3 -ffast-math -march=native build,
// which reassociates the inner products, moves a component by 3e-11 relative,
// 66,000 times its tolerance.
double expected_tolerance(double expected) {
  return 4 * unit_roundoff * std::fabs(expected);
}

// Tolerance against the exact solution, in the infinity norm relative to the
// exact solution: n x u x cond. A solve by LU factorisation with partial
// pivoting is backward stable: it solves a system within about n u of the
// given one (for a modest growth of the entries), and the condition number
// turns that into the forward error. It is loose (4.5e-7; the reference's
// error is 2.9e-11) and only confirms that the system solved, and the
// expected values, are the right ones.
double exact_tolerance() { return n * unit_roundoff * lu_condition_number; }

}  // namespace

void check_lu_exact_solution(double* exact) {
  const CheckState state = check_state_save(lu_workload);
  // make_test_system's first draws: rhs[i], then the diagonal a[i][i].
  prng_next(1);
  for (int i = 0; i < n; ++i) {
    const double rhs = prng_abs_below(100) + 1;
    const double diagonal = prng_abs_below(1000) + 1;
    exact[i] = rhs / diagonal;
  }
  check_state_restore(state);
}

void check_lu_compute(LuCheckOutput& output) {
  const CheckState state = check_state_save(lu_workload);
  double* const run_scale_factors = row_scale_factors;
  std::vector<double> scale_factors(n);
  std::vector<double> base_matrix(std::size_t{n} * n);
  std::vector<double> base_rhs(n);
  std::vector<double> work_matrix(std::size_t{n} * n);
  output.solution.assign(n, 0.0);
  output.exact.assign(n, 0.0);
  row_scale_factors = scale_factors.data();
  make_test_system(base_matrix.data(), n, base_rhs.data());
  lu_pass(base_matrix.data(), base_rhs.data(), work_matrix.data(), output.solution.data(),
          1);
  row_scale_factors = run_scale_factors;
  check_state_restore(state);
  check_lu_exact_solution(output.exact.data());
}

WorstDeviation check_lu_deviation(const LuCheckOutput& output) {
  WorstDeviation worst = deviation_start();
  for (int i = 0; i < n; ++i) {
    deviation_note(worst, i, output.solution[i], lu_expected_solution[i],
                   expected_tolerance(lu_expected_solution[i]));
  }
  return worst;
}

bool check_lu_judge(const LuCheckOutput& output, char* detail, std::size_t detail_size) {
  if (output.solution.size() != n || output.exact.size() != n) {
    write_check_detail(detail, detail_size, "%zu solution values, expected %d",
                       output.solution.size(), n);
    return false;
  }
  const WorstDeviation worst = check_lu_deviation(output);
  if (!deviation_within(worst)) {
    write_check_detail(detail, detail_size,
                       "solution x[%d] = %.17g expected %.17g (tolerance %.3g)",
                       worst.index, worst.value, worst.expected, worst.tolerance);
    return false;
  }
  double largest = 0.0;
  for (double x : output.exact) largest = std::fmax(largest, std::fabs(x));
  WorstDeviation off_exact = deviation_start();
  for (int i = 0; i < n; ++i) {
    deviation_note(off_exact, i, output.solution[i], output.exact[i],
                   exact_tolerance() * largest);
  }
  if (deviation_within(off_exact)) return true;
  write_check_detail(
      detail, detail_size, "solution x[%d] = %.17g, exact %.17g (tolerance %.3g)",
      off_exact.index, off_exact.value, off_exact.expected, off_exact.tolerance);
  return false;
}

bool check_lu(char* detail, std::size_t detail_size) {
  LuCheckOutput output;
  check_lu_compute(output);
  return check_lu_judge(output, detail, detail_size);
}

namespace {

// ||A|| ||A^-1|| in the infinity norm, the inverse by Gauss-Jordan
// elimination with partial pivoting in long double.
double condition_number(const std::vector<double>& matrix) {
  std::vector<long double> a(matrix.begin(), matrix.end());
  std::vector<long double> inverse(std::size_t{n} * n, 0.0L);
  for (int i = 0; i < n; ++i) inverse[i * n + i] = 1.0L;
  for (int column = 0; column < n; ++column) {
    int pivot = column;
    for (int r = column; r < n; ++r) {
      if (std::fabs(a[r * n + column]) > std::fabs(a[pivot * n + column])) pivot = r;
    }
    for (int k = 0; k < n; ++k) {
      std::swap(a[pivot * n + k], a[column * n + k]);
      std::swap(inverse[pivot * n + k], inverse[column * n + k]);
    }
    const long double d = a[column * n + column];
    for (int k = 0; k < n; ++k) {
      a[column * n + k] /= d;
      inverse[column * n + k] /= d;
    }
    for (int r = 0; r < n; ++r) {
      const long double f = a[r * n + column];
      if (r == column || f == 0.0L) continue;
      for (int k = 0; k < n; ++k) {
        a[r * n + k] -= f * a[column * n + k];
        inverse[r * n + k] -= f * inverse[column * n + k];
      }
    }
  }
  long double norm = 0.0L;
  long double inverse_norm = 0.0L;
  for (int i = 0; i < n; ++i) {
    long double row = 0.0L;
    long double inverse_row = 0.0L;
    for (int k = 0; k < n; ++k) {
      row += std::fabs(static_cast<long double>(matrix[i * n + k]));
      inverse_row += std::fabs(inverse[i * n + k]);
    }
    norm = std::fmax(norm, row);
    inverse_norm = std::fmax(inverse_norm, inverse_row);
  }
  return static_cast<double>(norm * inverse_norm);
}

// The system is built from the reset generator, as the check's own is; the
// generator is left as found.
void expected_values_bytes(ExpectedBytes& out) {
  expected_bytes_doubles(out, lu_expected_solution, lu_order);
  expected_bytes_doubles(out, &lu_condition_number, 1);
}

void write_expected(std::FILE* out) {
  LuCheckOutput output;
  check_lu_compute(output);
  std::vector<double> matrix(std::size_t{n} * n);
  std::vector<double> rhs(n);
  const CheckState state = check_state_save(lu_workload);
  make_test_system(matrix.data(), n, rhs.data());
  check_state_restore(state);
  expected_file_start(out, "LU", "workloads/float/lu_check.h");
  expected_doubles(out, "lu_expected_solution[lu_order]", output.solution.data(), n);
  std::fprintf(out, "const double lu_condition_number = %a;\n", condition_number(matrix));
}

WorstDeviation fresh_deviation() {
  LuCheckOutput output;
  check_lu_compute(output);
  return check_lu_deviation(output);
}

}  // namespace

const WorkloadCheckValues lu_check_values = {"workloads/float/lu_expected.cpp",
                                             write_expected, fresh_deviation, expected_values_bytes};
