// Assignment workload: the solve checked against an independent solver, its
// greedy steps on small fixtures, the ending on tie-heavy matrices, the pass
// and the runner.
#include "workloads/integer/assignment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "support/prng.h"
#include "test_support.h"

namespace {

using Matrix = std::vector<std::int32_t>;
constexpr int n = assignment_size;

std::int32_t& at(Matrix& matrix, int r, int c) { return matrix[r * n + c]; }

// The least total cost of an assignment, by the textbook O(n^3) method of
// row and column potentials with shortest augmenting paths.
std::int64_t optimal_cost(const Matrix& cost) {
  constexpr std::int64_t infinity = std::numeric_limits<std::int64_t>::max() / 4;
  std::vector<std::int64_t> u(n + 1, 0), v(n + 1, 0);
  std::vector<int> row_of(n + 1, 0), way(n + 1, 0);  // 1-based, column 0 is the root
  for (int i = 1; i <= n; ++i) {
    row_of[0] = i;
    int j0 = 0;
    std::vector<std::int64_t> least(n + 1, infinity);
    std::vector<bool> used(n + 1, false);
    do {
      used[j0] = true;
      const int i0 = row_of[j0];
      std::int64_t delta = infinity;
      int j1 = 0;
      for (int j = 1; j <= n; ++j) {
        if (used[j]) continue;
        const std::int64_t reduced = cost[(i0 - 1) * n + (j - 1)] - u[i0] - v[j];
        if (reduced < least[j]) {
          least[j] = reduced;
          way[j] = j0;
        }
        if (least[j] < delta) {
          delta = least[j];
          j1 = j;
        }
      }
      for (int j = 0; j <= n; ++j) {
        if (used[j]) {
          u[row_of[j]] += delta;
          v[j] -= delta;
        } else {
          least[j] -= delta;
        }
      }
      j0 = j1;
    } while (row_of[j0] != 0);
    do {
      const int j1 = way[j0];
      row_of[j0] = row_of[j1];
      j0 = j1;
    } while (j0 != 0);
  }
  std::int64_t total = 0;
  for (int j = 1; j <= n; ++j) total += cost[(row_of[j] - 1) * n + (j - 1)];
  return total;
}

// Costs drawn the way the workload draws them, from another generator state.
Matrix drawn(std::int32_t before_last, std::int32_t last, std::int32_t below) {
  prng_before_last = before_last;
  prng_last = last;
  Matrix matrix(assignment_cells);
  for (std::int32_t& cost : matrix) cost = prng_abs_below(below);
  return matrix;
}

// A k x k corner from `corner` (a function of row and column), zeros on the
// rest of the diagonal and `outside` everywhere else: rows and columns past
// the corner are settled by the single-zero scans, so the corner decides.
Matrix cornered(int k, const std::function<std::int32_t(int, int)>& corner,
                std::int32_t outside) {
  Matrix matrix(assignment_cells);
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      at(matrix, r, c) = r < k && c < k ? corner(r, c) : r == c ? 0 : outside;
    }
  }
  return matrix;
}

Matrix digit_corner(const std::vector<std::string>& rows, std::int32_t outside) {
  const auto digit = [&](int r, int c) { return rows[r][c] - '0'; };
  return cornered(static_cast<int>(rows.size()), digit, outside);
}

// A k x k corner of costs below `below`, drawn from another generator state.
Matrix drawn_corner(int k, std::int32_t before_last, std::int32_t last,
                    std::int32_t below) {
  prng_before_last = before_last;
  prng_last = last;
  const auto draw = [&](int, int) { return prng_abs_below(below); };
  return cornered(k, draw, 1);
}

// Zeros on the corner's off-diagonal only: every corner row and column has
// two, and the lowest-column rule takes (0,1) and (1,0), leaving row 2 none
// although (0,2), (1,0), (2,1) would do.
Matrix shortfall_fixture(std::int32_t outside) {
  return digit_corner({"100", "010", "001"}, outside);
}

// Costs 0..4 in the corner, 1 outside: after the second adjustment the
// matrix alternates between two states for ever.
Matrix cycle_fixture() {
  return digit_corner(
      {"2200003", "3322332", "2314103", "2120301", "3123101", "3412144", "0323330"}, 1);
}

std::vector<std::uint16_t> marks_of(const Matrix& matrix, std::uint16_t* assigned) {
  std::vector<std::uint16_t> marks(assignment_cells, 9);
  *assigned = assign_zeros(matrix.data(), marks.data());
  return marks;
}

// assign_zeros depends on the costs alone, so on the solved matrix it
// repeats the solve's last call: the assignment must take one zero in every
// row and column, and those cells must cost the optimum originally.
void expect_optimal_assignment(const Matrix& original, const Matrix& solved,
                               const std::string& name) {
  std::uint16_t assigned = 0;
  const std::vector<std::uint16_t> marks = marks_of(solved, &assigned);
  ASSERT_EQ(assigned, n) << name;
  std::vector<int> per_row(n, 0), per_column(n, 0);
  std::int64_t total = 0;
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      if (marks[r * n + c] != 1) continue;
      EXPECT_EQ(solved[r * n + c], 0) << name << " (" << r << "," << c << ")";
      ++per_row[r];
      ++per_column[c];
      total += original[r * n + c];
    }
  }
  EXPECT_EQ(per_row, std::vector<int>(n, 1)) << name;
  EXPECT_EQ(per_column, std::vector<int>(n, 1)) << name;
  EXPECT_EQ(total, optimal_cost(original)) << name;
}

TEST(SolveAssignment, GeneratedMatricesEndWithAnOptimalAssignment) {
  Matrix workload(assignment_cells);
  fill_cost_matrix(workload.data());
  struct Case {
    std::string name;
    Matrix costs;
  };
  const Case cases[] = {
      {"workload", workload},
      {"state 1,2", drawn(1, 2, 5000000)},
      {"state 500,77", drawn(500, 77, 5000000)},
      {"state 31415,92653", drawn(31415, 92653, 5000000)},
  };
  for (const Case& c : cases) {
    Matrix solved = c.costs;
    const AssignmentOutcome outcome = solve_assignment(solved.data());
    ASSERT_EQ(outcome.end, AssignmentEnd::complete) << c.name;
    expect_optimal_assignment(c.costs, solved, c.name);
    // The number of adjustments is the work a solve does; with the
    // generator's reset values the workload's matrix takes this many.
    if (c.name == "workload") {
      EXPECT_EQ(outcome.adjustments, 112u);
    }
  }
}

TEST(SolveAssignment, TieHeavyMatricesEndWithinTheBound) {
  struct Case {
    std::string name;
    Matrix costs;
    AssignmentEnd end;
  };
  const Case cases[] = {
      {"0/1 state 1,2", drawn(1, 2, 2), AssignmentEnd::no_uncovered_cell},
      {"0/1 state 7,7", drawn(7, 7, 2), AssignmentEnd::complete},
      {"0..4 state 1,2", drawn(1, 2, 5), AssignmentEnd::no_uncovered_cell},
      {"0/1 corner state 1,2", drawn_corner(8, 1, 2, 2),
       AssignmentEnd::no_uncovered_cell},
      {"0..4 corner state 500,77", drawn_corner(8, 500, 77, 5), AssignmentEnd::complete},
      {"0..4 corner state 999000,5", drawn_corner(8, 999000, 5, 5),
       AssignmentEnd::complete},
      {"0..4 corner state 7,7", drawn_corner(8, 7, 7, 5),
       AssignmentEnd::no_uncovered_cell},
      {"shortfall", shortfall_fixture(1), AssignmentEnd::no_uncovered_cell},
      {"cycle", cycle_fixture(), AssignmentEnd::adjustment_limit},
  };
  for (const Case& c : cases) {
    Matrix solved = c.costs;
    const AssignmentOutcome outcome = solve_assignment(solved.data());
    EXPECT_EQ(outcome.end, c.end) << c.name;
    EXPECT_LE(outcome.adjustments, assignment_adjustment_limit) << c.name;
    switch (outcome.end) {
      case AssignmentEnd::complete:
        expect_optimal_assignment(c.costs, solved, c.name);
        break;
      case AssignmentEnd::no_uncovered_cell: {
        // Left as the last adjustment made it: the lines still cover it all.
        std::uint16_t assigned = 0;
        const std::vector<std::uint16_t> marks = marks_of(solved, &assigned);
        EXPECT_LT(assigned, n) << c.name;
        const Matrix before = solved;
        EXPECT_FALSE(cover_and_adjust(solved.data(), marks.data())) << c.name;
        EXPECT_EQ(solved, before) << c.name;
        break;
      }
      case AssignmentEnd::adjustment_limit:
        EXPECT_EQ(outcome.adjustments, assignment_adjustment_limit) << c.name;
        break;
    }
  }
}

TEST(AssignZeros, ForcedZerosFirstThenTheLowestColumnOfEachRow) {
  struct Case {
    std::string name;
    Matrix costs;
    std::uint16_t assigned;
    std::vector<int> column_of_row;  // -1: the row is left without a zero
  };
  std::vector<int> diagonal(n);
  for (int r = 0; r < n; ++r) diagonal[r] = r;
  std::vector<int> shortfall = diagonal;
  shortfall[0] = 1;
  shortfall[1] = 0;
  shortfall[2] = -1;
  const Case cases[] = {
      // No zero is forced: each row takes the lowest column still free.
      {"all zero", Matrix(assignment_cells, 0), n, diagonal},
      {"shortfall", shortfall_fixture(1), n - 1, shortfall},
  };
  for (const Case& c : cases) {
    std::uint16_t assigned = 0;
    const std::vector<std::uint16_t> marks = marks_of(c.costs, &assigned);
    EXPECT_EQ(assigned, c.assigned) << c.name;
    for (int r = 0; r < n; ++r) {
      for (int col = 0; col < n; ++col) {
        // Every zero is decided, and nothing else is marked.
        const std::uint16_t expected = col == c.column_of_row[r]   ? 1
                                       : c.costs[r * n + col] == 0 ? 2
                                                                   : 0;
        ASSERT_EQ(marks[r * n + col], expected)
            << c.name << " (" << r << "," << col << ")";
      }
    }
  }
}

TEST(CoverAndAdjust, MovesTheLeastUncoveredCostIntoTheLines) {
  // Row 2 has no zero assigned; through the zeros of rows 0-2 and the zeros
  // assigned in their columns, rows 0-2 and columns 0-2 are marked. The
  // lines are rows 3-100 and columns 0-2.
  Matrix costs = shortfall_fixture(1);
  for (int r = 0; r < 3; ++r) {
    for (int c = 3; c < n; ++c) at(costs, r, c) = 7;
  }
  at(costs, 1, 60) = 5;  // the least uncovered cost
  std::uint16_t assigned = 0;
  const std::vector<std::uint16_t> marks = marks_of(costs, &assigned);
  ASSERT_EQ(assigned, n - 1);

  Matrix adjusted = costs;
  EXPECT_TRUE(cover_and_adjust(adjusted.data(), marks.data()));
  Matrix expected = costs;
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      if (r < 3 && c >= 3) at(expected, r, c) -= 5;  // uncovered
      if (r >= 3 && c < 3) at(expected, r, c) += 5;  // covered twice
    }
  }
  EXPECT_EQ(adjusted, expected);
}

TEST(AssignmentPass, SolvesEveryCopyOfTheOneGeneratedMatrix) {
  const std::uint32_t count = 2;
  Matrix block(count * assignment_cells, -1);
  prepare_cost_matrices(block.data(), count);
  Matrix generated(assignment_cells);
  prng_next(0);  // the generator moved on; the fill resets it
  fill_cost_matrix(generated.data());
  for (std::uint32_t k = 0; k < count; ++k) {
    EXPECT_TRUE(std::equal(generated.begin(), generated.end(),
                           block.begin() + k * assignment_cells))
        << k;
  }

  assignment_pass(block.data(), count);
  for (std::uint32_t k = 0; k < count; ++k) {
    const Matrix solved(block.begin() + k * assignment_cells,
                        block.begin() + (k + 1) * assignment_cells);
    expect_optimal_assignment(generated, solved, "matrix " + std::to_string(k));
  }
}

TEST(AssignmentRunner, ReportsTheScoreAndEndsOnABlockTooLarge) {
  using test_support::run_quorvex;
  test_support::TempDir dir;
  const auto run = test_support::run_commands(
      dir, "CUSTOMRUN=T\nDOASSIGN=T\nALLSTATS=T\nASSIGNARRAYS=1\nMINSECONDS=0\n");
  ASSERT_EQ(run.exit_status, 0) << run.output;
  EXPECT_NE(run.output.find("ASSIGNMENT:  Iterations/sec.: "), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("\n  Number of arrays: 1\n"), std::string::npos)
      << run.output;

  // One matrix more than the largest block the allocator accepts.
  test_support::write_file(dir.file("big.cmd"),
                           "CUSTOMRUN=T\nDOASSIGN=T\nASSIGNARRAYS=52630\n");
  const auto big = run_quorvex({"-cbig.cmd"}, dir.path);
  EXPECT_EQ(big.exit_status, 1);
  const std::string tail =
      "ASSIGNMENT:\nERROR CONDITION\nContext: CPU:Assignment\nCode: 1\n";
  EXPECT_TRUE(test_support::ends_with(big.output, tail)) << big.output;
}

}  // namespace
