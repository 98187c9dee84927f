// Assignment: how many 101 x 101 cost matrices per second the Hungarian
// method (reduction, assignment of independent zeros, adjustment by the
// least uncovered cost) solves in place. Every matrix of every pass holds the
// same generated costs; only the solving is timed.
#include "workloads/integer/assignment.h"

#include <cstddef>
#include <cstdio>
#include <iterator>

#include "support/errors.h"
#include "support/memory.h"
#include "support/prng.h"
#include "support/ticks.h"
#include "workloads/integer/assignment_check.h"
#include "workloads/runner.h"

AssignmentParams assignment_params;

// The start of every run; min_seconds comes from MINSECONDS.
constexpr AssignmentParams assignment_params_defaults = {0, 0, 0, 0.0};

namespace {

constexpr const char* context_text = "CPU:Assignment";
constexpr int n = assignment_size;
constexpr std::int32_t no_cost_yet = 2147483647;  // start of every minimum search

// The largest count whose block the allocator accepts (at most 2^31 - 1 bytes).
constexpr std::uint32_t largest_count =
    static_cast<std::uint32_t>(2147483647 / assignment_matrix_bytes);

// Cost arithmetic wraps like the machine's: the workload's costs stay far
// inside the 32-bit range, and arbitrary matrices given to the routines
// directly still get defined results.
std::int32_t cost_minus(std::int32_t cost, std::int32_t amount) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(cost) -
                                   static_cast<std::uint32_t>(amount));
}

std::int32_t cost_plus(std::int32_t cost, std::int32_t amount) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(cost) +
                                   static_cast<std::uint32_t>(amount));
}

std::int32_t* matrix_at(std::int32_t* block, std::uint32_t k) {
  return block + std::size_t{k} * assignment_cells;
}

// Acquires the block of `count` matrices, or reports and ends the run.
std::int32_t* acquire_matrices(std::uint32_t count) {
  return static_cast<std::int32_t*>(
      mem_acquire_or_abort(std::int64_t{count} * assignment_matrix_bytes, context_text));
}

// One calibration attempt: its own block for `count` matrices.
std::uint32_t calibration_pass(std::uint32_t count, void*) {
  std::int32_t* block = acquire_matrices(count);
  const std::uint32_t ticks = assignment_pass(block, count);
  mem_release_unchecked(block);
  return ticks;
}

// The measured passes share one block, held in the context.
std::uint32_t measured_pass(std::uint32_t count, void* context) {
  return assignment_pass(*static_cast<std::int32_t**>(context), count);
}

void acquire_measured(std::uint32_t count, void* context) {
  *static_cast<std::int32_t**>(context) = acquire_matrices(count);
}

void release_measured(void* context) {
  mem_release_unchecked(*static_cast<std::int32_t**>(context));
}

// No larger block can be had: end as that acquisition would.
std::uint32_t block_limit_hit(void*) {
  fatal_error_condition(context_text, mem_heap_exhausted);
}

// Marks cell (r, c) assigned and crosses out the other zeros of column c.
void assign_and_cross_column(const std::int32_t* matrix, std::uint16_t* zero_marks, int r,
                             int c) {
  zero_marks[r * n + c] = 1;
  for (int i = 0; i < n; ++i) {
    if (i != r && matrix[i * n + c] == 0) zero_marks[i * n + c] = 2;
  }
}

// Marks cell (r, c) assigned and crosses out the other zeros of row r.
void assign_and_cross_row(const std::int32_t* matrix, std::uint16_t* zero_marks, int r,
                          int c) {
  zero_marks[r * n + c] = 1;
  for (int j = 0; j < n; ++j) {
    if (j != c && matrix[r * n + j] == 0) zero_marks[r * n + j] = 2;
  }
}

bool is_free_zero(const std::int32_t* matrix, const std::uint16_t* zero_marks, int cell) {
  return matrix[cell] == 0 && zero_marks[cell] == 0;
}

bool any_uncovered_cell(const std::uint16_t* row_marks,
                        const std::uint16_t* column_marks) {
  bool row_marked = false;
  bool column_unmarked = false;
  for (int i = 0; i < n; ++i) {
    row_marked = row_marked || row_marks[i] != 0;
    column_unmarked = column_unmarked || column_marks[i] == 0;
  }
  return row_marked && column_unmarked;
}

}  // namespace

// Generator reset first: every matrix of every pass and run is the same.
void fill_cost_matrix(std::int32_t* matrix) {
  prng_next(1);  // reset; this first value is not used
  for (int cell = 0; cell < assignment_cells; ++cell) {
    matrix[cell] = prng_abs_below(5000000);
  }
}

void copy_cost_matrix(const std::int32_t* source, std::int32_t* destination) {
  for (int cell = 0; cell < assignment_cells; ++cell) destination[cell] = source[cell];
}

void prepare_cost_matrices(std::int32_t* block, std::uint32_t count) {
  fill_cost_matrix(block);
  for (std::uint32_t k = 1; k < count; ++k) copy_cost_matrix(block, matrix_at(block, k));
}

// Afterwards every row and every column holds a zero. Rows are always
// reduced, columns only when their least cost is not already 0.
void reduce_rows_and_columns(std::int32_t* matrix) {
  for (int r = 0; r < n; ++r) {
    std::int32_t* row = matrix + r * n;
    std::int32_t least = no_cost_yet;
    for (int c = 0; c < n; ++c) {
      if (row[c] < least) least = row[c];
    }
    for (int c = 0; c < n; ++c) row[c] = cost_minus(row[c], least);
  }
  for (int c = 0; c < n; ++c) {
    std::int32_t least = no_cost_yet;
    for (int r = 0; r < n; ++r) {
      if (matrix[r * n + c] < least) least = matrix[r * n + c];
    }
    if (least == 0) continue;
    for (int r = 0; r < n; ++r) matrix[r * n + c] = cost_minus(matrix[r * n + c], least);
  }
}

// First the zeros that are forced (the only free zero of their row or
// column), scanning rows then columns until a round changes nothing; then,
// only if that leaves rows unassigned, each row in turn takes its free zero
// of lowest column. The greedy rule is deliberate: it decides how many
// adjustments a solve needs, and with many equal costs it can leave fewer
// assigned zeros than the matrix holds independent ones.
std::uint16_t assign_zeros(const std::int32_t* matrix, std::uint16_t* zero_marks) {
  for (int cell = 0; cell < assignment_cells; ++cell) zero_marks[cell] = 0;
  std::uint16_t assigned = 0;
  std::uint16_t changed = 0;
  do {
    changed = 0;
    for (int r = 0; r < n; ++r) {
      std::uint16_t free_zeros = 0;
      int column = 0;
      for (int c = 0; c < n; ++c) {
        if (is_free_zero(matrix, zero_marks, r * n + c)) {
          ++free_zeros;
          column = c;
        }
      }
      if (free_zeros == 1) {
        assign_and_cross_column(matrix, zero_marks, r, column);
        ++assigned;
        ++changed;
      }
    }
    for (int c = 0; c < n; ++c) {
      std::uint16_t free_zeros = 0;
      int row = 0;
      for (int r = 0; r < n; ++r) {
        if (is_free_zero(matrix, zero_marks, r * n + c)) {
          ++free_zeros;
          row = r;
        }
      }
      if (free_zeros == 1) {
        assign_and_cross_row(matrix, zero_marks, row, c);
        ++assigned;
        ++changed;
      }
    }
  } while (changed != 0);
  if (assigned == n) return assigned;

  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      if (!is_free_zero(matrix, zero_marks, r * n + c)) continue;
      assign_and_cross_row(matrix, zero_marks, r, c);
      assign_and_cross_column(matrix, zero_marks, r, c);
      ++assigned;
      break;
    }
  }
  return assigned;
}

// Marks the rows without an assigned zero, then repeatedly the columns with
// a zero in a marked row and the rows assigned in a marked column. The lines
// are the unmarked rows and the marked columns; the least cost they leave
// uncovered is taken from every uncovered cell and added to every cell
// covered twice.
//
// When every column is marked (then every row is too) the lines cover every
// cell: there is nothing to adjust, the matrix would stay as it is and the
// solve would repeat the same steps for ever. That case is answered with
// false. It is looked for only when the search found no cost below its
// starting value, so a normal adjustment pays one comparison for it.
bool cover_and_adjust(std::int32_t* matrix, const std::uint16_t* zero_marks) {
  std::uint16_t row_marks[n] = {};
  std::uint16_t column_marks[n] = {};
  for (int r = 0; r < n; ++r) {
    bool has_assigned = false;
    for (int c = 0; c < n && !has_assigned; ++c) {
      has_assigned = zero_marks[r * n + c] == 1;
    }
    if (!has_assigned) row_marks[r] = 1;
  }
  std::uint16_t changed = 0;
  do {
    changed = 0;
    for (int r = 0; r < n; ++r) {
      if (row_marks[r] == 0) continue;
      for (int c = 0; c < n; ++c) {
        if (matrix[r * n + c] == 0) column_marks[c] = 1;
      }
    }
    for (int c = 0; c < n; ++c) {
      if (column_marks[c] == 0) continue;
      for (int r = 0; r < n; ++r) {
        if (zero_marks[r * n + c] == 1 && row_marks[r] == 0) {
          row_marks[r] = 1;
          ++changed;
        }
      }
    }
  } while (changed != 0);

  std::int32_t least = no_cost_yet;
  for (int r = 0; r < n; ++r) {
    if (row_marks[r] == 0) continue;
    for (int c = 0; c < n; ++c) {
      if (column_marks[c] == 0 && matrix[r * n + c] < least) least = matrix[r * n + c];
    }
  }
  if (least == no_cost_yet && !any_uncovered_cell(row_marks, column_marks)) return false;

  for (int r = 0; r < n; ++r) {
    if (row_marks[r] == 0) continue;
    for (int c = 0; c < n; ++c) {
      if (column_marks[c] == 0) matrix[r * n + c] = cost_minus(matrix[r * n + c], least);
    }
  }
  for (int r = 0; r < n; ++r) {
    if (row_marks[r] != 0) continue;
    for (int c = 0; c < n; ++c) {
      if (column_marks[c] != 0) matrix[r * n + c] = cost_plus(matrix[r * n + c], least);
    }
  }
  return true;
}

// The workload's matrices always end `complete`. With many equal costs the
// greedy assignment can keep the method from finishing: the lines may cover
// every cell, or the adjustments may cycle (seen with period 2). The solve
// then stops with the matrix as the last adjustment left it and says why;
// the limit costs the normal path one counter.
AssignmentOutcome solve_assignment(std::int32_t* matrix) {
  std::uint16_t zero_marks[assignment_cells];
  reduce_rows_and_columns(matrix);
  std::uint32_t adjustments = 0;
  for (;;) {
    if (assign_zeros(matrix, zero_marks) == n) {
      return {AssignmentEnd::complete, adjustments};
    }
    if (adjustments == assignment_adjustment_limit) {
      return {AssignmentEnd::adjustment_limit, adjustments};
    }
    if (!cover_and_adjust(matrix, zero_marks)) {
      return {AssignmentEnd::no_uncovered_cell, adjustments};
    }
    ++adjustments;
  }
}

std::uint32_t assignment_pass(std::int32_t* block, std::uint32_t count) {
  prepare_cost_matrices(block, count);
  const std::uint32_t start = ticks_now();
  for (std::uint32_t k = 0; k < count; ++k) solve_assignment(matrix_at(block, k));
  return ticks_since(start);
}

// Calibration grows the count by one from 1 with no limit of its own, so it
// stops at the largest block the allocator takes; if even that count is too
// fast, the run ends as the next, larger acquisition would have.
PassResult run_assignment() {
  std::int32_t* block = nullptr;
  return run_workload_passes(assignment_workload,
                             {.count = {.u32 = &assignment_params.array_count},
                              .grid = {1, 1, largest_count},
                              .search = nullptr,
                              .calibration_pass = calibration_pass,
                              .measured_pass = measured_pass,
                              .context = &block,
                              .no_count_found = block_limit_hit,
                              .acquire = acquire_measured,
                              .release = release_measured,
                              .work_done = nullptr});
}

// How the run driver, the command files and the report see this workload.
namespace {

const KeywordRow assignment_keywords[] = {
    count_keyword("ASSIGNARRAYS", {.u32 = &assignment_params.array_count},
                  keyword_u32_max, &assignment_params.calibrated,
                  "cost matrices solved per pass"),
    seconds_keyword("ASSIGNMINSECONDS", &assignment_params.min_seconds),
};

const WorkloadSize assignment_sizes[] = {
    {"array_count", {.u32 = &assignment_params.array_count}},
};

void assignment_details(const std::int64_t* sizes, DetailLines* lines) {
  std::snprintf(lines->first, sizeof lines->first, "  Number of arrays: %lu\n",
                static_cast<unsigned long>(sizes[0]));
  lines->second[0] = '\0';
}

}  // namespace

const Workload assignment_workload = {
    .name = "ASSIGNMENT",
    .group = WorkloadGroup::integer,
    .baseline_rate = 0.2628,
    .run = run_assignment,
    .calibrated = &assignment_params.calibrated,
    .min_seconds = &assignment_params.min_seconds,
    .iterations_per_sec = &assignment_params.iterations_per_sec,
    .enable_keyword = "DOASSIGN",
    .keywords = assignment_keywords,
    .keyword_count = std::size(assignment_keywords),
    .sizes = assignment_sizes,
    .size_count = std::size(assignment_sizes),
    .details = assignment_details,
    .params = workload_params(assignment_params, assignment_params_defaults),
    .check = check_assignment,
    .check_values = &assignment_check_values,
};
