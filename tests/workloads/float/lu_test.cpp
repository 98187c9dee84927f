#include "workloads/float/lu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "support/memory.h"
#include "support/prng.h"
#include "support/run_settings.h"
#include "test_support.h"

namespace {

constexpr int n = lu_order;

// lu_factor's scratch vector points at a buffer of the test's own.
struct ScaleFactors {
  ScaleFactors() : values(n, -1.0) { row_scale_factors = values.data(); }
  ~ScaleFactors() { row_scale_factors = nullptr; }
  std::vector<double> values;
};

struct GeneratedSystem {
  GeneratedSystem() : matrix(n * n), rhs(n) {
    make_test_system(matrix.data(), n, rhs.data());
  }
  std::vector<double> matrix;
  std::vector<double> rhs;
};

TEST(MakeTestSystem, BuildsTheSameSystemOnEveryCall) {
  // Values from a separate implementation of the generator and the build.
  GeneratedSystem system;
  double sum = 0.0, magnitudes = 0.0, rhs_sum = 0.0;
  for (double value : system.matrix) {
    sum += value;
    magnitudes += std::fabs(value);
  }
  for (double value : system.rhs) rhs_sum += value;
  EXPECT_EQ(sum, 28755.0);
  EXPECT_EQ(magnitudes, 15318543.0);
  EXPECT_EQ(rhs_sum, 1467.0);
  EXPECT_EQ(system.matrix[0], 1486.0);
  EXPECT_EQ(system.matrix[2], -1442.0);
  EXPECT_EQ(system.matrix[100 * n + 5], -14625.0);
  EXPECT_EQ(system.rhs[0], 2724.0);
  EXPECT_EQ(system.rhs[100], -149.0);

  prng_next(0);  // a moved generator must not change the next build
  GeneratedSystem again;
  EXPECT_EQ(again.matrix, system.matrix);
  EXPECT_EQ(again.rhs, system.rhs);
}

TEST(SolveLinearSystem, GeneratedSystemKeepsTheSolutionOfItsStartingDiagonal) {
  // The draws that made the starting diagonal system, in the same order.
  prng_next(1);
  std::vector<double> expected(n);
  for (int i = 0; i < n; ++i) {
    const double rhs = prng_abs_below(100) + 1;
    const double diagonal = prng_abs_below(1000) + 1;
    expected[i] = rhs / diagonal;
  }
  ScaleFactors scale;
  GeneratedSystem system;
  ASSERT_EQ(solve_linear_system(system.matrix.data(), n, system.rhs.data()), 1);
  // Entries reach 3.3e4 after the row operations; the solve keeps about
  // 3e-11 relative accuracy here. Any slip in pivoting or substitution
  // misses by many orders of magnitude more.
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(system.rhs[i], expected[i], 1e-9 * expected[i]) << i;
  }
}

struct FactorCase {
  const char* name;
  std::vector<double> matrix;  // 3 x 3
  std::vector<double> factors;
  std::vector<int> pivot_rows;
};

TEST(LuFactor, HandCheckedPivotChoices) {
  const FactorCase cases[] = {
      // Column 0 scaled: 2/2, 1/3, 4/4. Rows 0 and 2 tie; the later one wins.
      {"tie",
       {2, 1, 1, 1, 3, 1, 4, 2, 4},
       {4, 2, 4, 0.25, 2.5, 0, 0.5, 0, -1},
       {2, 1, 2}},
      // After column 0 both candidates of column 1 are 0: the last row is
      // taken and its zero pivot becomes 1e-20.
      {"zero column",
       {1, 1, 1, 2, 2, 3, 3, 3, 5},
       {1, 1, 1, 3, 1e-20, 2, 2, 0, 1},
       {0, 2, 2}},
      // The multiplier is 5 x (1/3), one ulp below 5 / 3.
      {"reciprocal",
       {3, 0, 0, 5, 7, 0, 0, 0, 1},
       {3, 0, 0, 5 * (1.0 / 3), 7, 0, 0, 0, 1},
       {0, 1, 2}},
  };
  ScaleFactors scale;
  for (const FactorCase& c : cases) {
    std::vector<double> matrix = c.matrix;
    std::vector<int> pivot_rows(3, -1);
    ASSERT_EQ(lu_factor(matrix.data(), 3, pivot_rows.data()), 1) << c.name;
    EXPECT_EQ(matrix, c.factors) << c.name;
    EXPECT_EQ(pivot_rows, c.pivot_rows) << c.name;
  }

  // The tie system solved: A (1, 2, 3) = (7, 10, 20), exact at every step.
  std::vector<double> matrix = cases[0].matrix;
  std::vector<double> rhs = {7, 10, 20};
  ASSERT_EQ(solve_linear_system(matrix.data(), 3, rhs.data()), 1);
  EXPECT_EQ(rhs, (std::vector<double>{1, 2, 3}));
}

TEST(SolveLinearSystem, ZeroRowLeavesEverythingUntouched) {
  const std::vector<double> matrices[] = {
      {1, 2, 3, 0, 0, 0, 4, 5, 6},
      {1, 2, 3, 4, 5, 6, 0, 0, 0},
  };
  for (const std::vector<double>& original : matrices) {
    ScaleFactors scale;
    std::vector<double> matrix = original;
    std::vector<double> rhs = {1, 2, 3};
    EXPECT_EQ(solve_linear_system(matrix.data(), 3, rhs.data()), 0);
    EXPECT_EQ(matrix, original);
    EXPECT_EQ(rhs, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(scale.values[2], -1.0);  // rows from the zero one on stay unscaled
  }
}

// Forward substitution summing over every earlier row, zeros included.
void substitute_without_skip(const std::vector<double>& a,
                             const std::vector<int>& pivot_rows, std::vector<double>& b) {
  for (int i = 0; i < n; ++i) {
    const int p = pivot_rows[i];
    double sum = b[p];
    b[p] = b[i];
    for (int k = 0; k < i; ++k) sum = sum - a[i * n + k] * b[k];
    b[i] = sum;
  }
  for (int i = n - 1; i >= 0; --i) {
    double sum = b[i];
    for (int k = i + 1; k < n; ++k) sum = sum - a[i * n + k] * b[k];
    b[i] = sum / a[i * n + i];
  }
}

TEST(LuSubstitute, LeadingZeroSkipGivesTheSameSolution) {
  ScaleFactors scale;
  GeneratedSystem system;
  std::vector<int> pivot_rows(n);
  ASSERT_EQ(lu_factor(system.matrix.data(), n, pivot_rows.data()), 1);
  // Right-hand sides with one nonzero value, so the permuted vector starts
  // with zeros of varying length, and the all-zero one.
  for (int one_at : {-1, 0, 1, 37, 99, 100}) {
    std::vector<double> rhs(n, 0.0);
    if (one_at >= 0) rhs[one_at] = 1.0;
    std::vector<double> expected = rhs;
    lu_substitute(system.matrix.data(), n, pivot_rows.data(), rhs.data());
    substitute_without_skip(system.matrix, pivot_rows, expected);
    EXPECT_EQ(rhs, expected) << one_at;
  }
}

TEST(RunLu, CalibratesAndThenKeepsTheCount) {
  test_support::reset_workload_state();
  min_pass_ticks = 1;  // a short calibration
  lu_params.min_seconds = 0;
  run_lu();
  const std::uint32_t found = lu_params.array_count;
  EXPECT_GE(found, 1u);
  EXPECT_EQ(lu_params.calibrated, 1);
  EXPECT_EQ(allocation_count, 0);
  EXPECT_EQ(row_scale_factors, nullptr);

  lu_params.min_seconds = 1;
  run_lu();
  EXPECT_EQ(lu_params.array_count, found);
  EXPECT_GT(lu_params.iterations_per_sec, 0.0);
  EXPECT_EQ(allocation_count, 0);
  test_support::reset_workload_state();
}

}  // namespace
