// Assignment: the Hungarian method on 101 x 101 matrices of 32-bit costs.
#pragma once

#include <cstdint>

#include "workloads/workload.h"

// The parameter record: it begins with `calibrated` and `min_seconds`,
// as every record does; the field order and widths are fixed.
struct AssignmentParams {
  std::int32_t calibrated;
  std::uint32_t min_seconds;
  std::uint32_t array_count;  // cost matrices per pass
  double iterations_per_sec;  // matrices solved per second
};

extern AssignmentParams assignment_params;

// Rows and columns of every cost matrix; matrices are row-major.
inline constexpr int assignment_size = 101;
inline constexpr int assignment_cells = assignment_size * assignment_size;
inline constexpr std::int64_t assignment_matrix_bytes =
    std::int64_t{assignment_cells} * 4;

// The most adjustments one solve makes before it gives up. The workload's
// matrix needs 112, and a few hundred matrices drawn like it from other
// generator states needed at most 126; with many equal costs the greedy
// assignment can make the adjustments cycle for ever, and this bound ends
// such a solve.
inline constexpr std::uint32_t assignment_adjustment_limit = 1000;

// How a solve ended. Only `complete` leaves a full assignment of zeros.
enum class AssignmentEnd {
  complete,           // assign_zeros found one zero in every row and column
  no_uncovered_cell,  // the covering lines left no cell to adjust
  adjustment_limit,   // assignment_adjustment_limit adjustments were not enough
};

struct AssignmentOutcome {
  AssignmentEnd end;
  std::uint32_t adjustments;  // cover_and_adjust calls that changed the matrix
};

PassResult run_assignment();
// Prepares `count` matrices in `block` and solves them; returns the ticks of
// the solving alone.
std::uint32_t assignment_pass(std::int32_t* block, std::uint32_t count);
void prepare_cost_matrices(std::int32_t* block, std::uint32_t count);
void fill_cost_matrix(std::int32_t* matrix);
void copy_cost_matrix(const std::int32_t* source, std::int32_t* destination);
// Solves the matrix in place: on a `complete` end, the zeros assign_zeros
// picks in the final matrix form an assignment of least total cost.
AssignmentOutcome solve_assignment(std::int32_t* matrix);
void reduce_rows_and_columns(std::int32_t* matrix);
// Marks the zeros of the matrix (0 free, 1 assigned, 2 crossed out) and
// returns how many are assigned, 0 ... 101. Depends on the costs alone.
std::uint16_t assign_zeros(const std::int32_t* matrix, std::uint16_t* zero_marks);
// Moves the least uncovered cost into the covering lines. Returns false,
// leaving the matrix unchanged, when the lines cover every cell.
bool cover_and_adjust(std::int32_t* matrix, const std::uint16_t* zero_marks);

extern const Workload assignment_workload;
