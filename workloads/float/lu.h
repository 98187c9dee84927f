// LU decomposition: solving copies of one dense linear system by LU
// factorisation with scaled partial pivoting.
#pragma once

#include <cstdint>

#include "workloads/workload.h"

// The parameter record: it begins with `calibrated` and `min_seconds`,
// as every record does; the field order and widths are fixed.
struct LuParams {
  std::int32_t calibrated;
  std::uint32_t min_seconds;
  std::uint32_t array_count;  // copies of the system solved per pass
  double iterations_per_sec;  // systems solved per second
};

extern LuParams lu_params;

// Order of the generated system, and the largest order a solve accepts.
// Matrices are dense, row by row, with a row stride equal to the order.
inline constexpr int lu_order = 101;

// The scratch vector of lu_factor: 1 / (largest magnitude) of each row.
// run_lu points it at its own block for the length of a call; any other
// caller of lu_factor or solve_linear_system points it at n doubles first.
extern double* row_scale_factors;

PassResult run_lu();
// Builds the same n x n system (n >= 1) on every call, since the generator is
// reset: a diagonal matrix and a right-hand side, then 8n random row additions
// and subtractions, so the solution stays rhs[i] / diagonal[i] of the start.
void make_test_system(double* matrix, int n, double* rhs);
// Copies the base system into `count` consecutive work slots (not timed),
// then solves every slot in place. Returns the ticks of the solves.
std::uint32_t lu_pass(const double* base_matrix, const double* base_rhs,
                      double* work_matrices, double* work_rhs, std::uint32_t count);
// 1 when solved (rhs now holds the solution); 0 when lu_factor found a zero
// row, or n exceeds lu_order, and rhs is untouched.
int solve_linear_system(double* matrix, int n, double* rhs);
// Factors the matrix in place: the strict lower triangle receives the
// multipliers of L (unit diagonal implied), the rest U, for the row order
// given by pivot_rows[0 .. n-1]. Returns 1, or 0 at once when a row of the
// matrix is entirely zero (the matrix is then left unfactored).
int lu_factor(double* matrix, int n, int* pivot_rows);
// Replaces rhs by the solution of the system factored by lu_factor.
void lu_substitute(const double* matrix, int n, const int* pivot_rows, double* rhs);
// Releases the base matrix, the base rhs and row_scale_factors, then each
// work array that is not null.
void release_lu_arrays(double* base_matrix, double* base_rhs, double* work_matrices,
                       double* work_rhs);

extern const Workload lu_workload;
