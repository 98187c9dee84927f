// Assignment validation: the solved matrix and the assignment it yields,
// checked as a permutation of the expected cost and hashed.
#include "workloads/integer/assignment_check.h"

#include <cinttypes>

#include "workloads/check_support.h"
#include "workloads/integer/assignment.h"

namespace {

// Solves one generated cost matrix through the workload's own timed pass and judges the answer.
// The compute step fills an output record, which the cost, hash and judge functions only read. The
// judge first proves the marks a permutation lying on zeros, then compares total cost and finally
// the hash, so a failure is reported by its most specific cause. The writer of expected values
// runs the same compute step but records the results without judging them.
constexpr int n = assignment_size;

}  // namespace

void check_assignment_compute(AssignmentCheckOutput& output) {
  const CheckState state = check_state_save(assignment_workload);
  output.costs.assign(assignment_cells, 0);
  output.solved.assign(assignment_cells, 0);
  output.zero_marks.assign(assignment_cells, 0);
  // The solve works in place, so the original costs are generated separately here; the pass
  // prepares its own copy in output.solved.
  fill_cost_matrix(output.costs.data());
  assignment_pass(output.solved.data(), 1);
  // The pass returns only ticks. The marks can be derived again because they depend on the solved
  // matrix alone.
  assign_zeros(output.solved.data(), output.zero_marks.data());
  check_state_restore(state);
}

std::uint64_t check_assignment_hash(const AssignmentCheckOutput& output) {
  CheckHash hash = hash_start();
  for (std::int32_t cost : output.solved) hash_i32(hash, cost);
  for (std::uint16_t mark : output.zero_marks) hash_u16(hash, mark);
  return hash.value;
}

std::int64_t check_assignment_cost(const AssignmentCheckOutput& output) {
  std::int64_t total = 0;
  for (std::size_t cell = 0; cell < output.zero_marks.size(); ++cell) {
    // Mark 2 is a crossed-out zero and must not count. The sum uses the original costs, since an
    // assigned cell holds 0 in the solved matrix.
    if (output.zero_marks[cell] == 1) total += output.costs[cell];
  }
  return total;
}

bool check_assignment_judge(const AssignmentCheckOutput& output, char* detail,
                            std::size_t detail_size) {
  // Must come first: the loops below index all three vectors as full matrices.
  if (output.costs.size() != assignment_cells ||
      output.solved.size() != assignment_cells ||
      output.zero_marks.size() != assignment_cells) {
    write_check_detail(detail, detail_size, "matrices of the wrong size");
    return false;
  }
  bool column_taken[n] = {};
  for (int r = 0; r < n; ++r) {
    int column = -1;
    for (int c = 0; c < n; ++c) {
      if (output.zero_marks[r * n + c] != 1) continue;
      // Rejects a second assigned cell in the row, a column used by an earlier row, or a nonzero
      // cell. With one cell in each of 101 rows and no column repeated, every column is covered
      // too. For example, if rows 0 and 1 both mark column 5, cell [1][5] fails.
      if (column >= 0 || column_taken[c] || output.solved[r * n + c] != 0) {
        write_check_detail(detail, detail_size,
                           "assigned cell [%d][%d] breaks the permutation", r, c);
        return false;
      }
      column = c;
      column_taken[c] = true;
    }
    if (column < 0) {
      write_check_detail(detail, detail_size, "row %d has no assigned zero", r);
      return false;
    }
  }
  const std::int64_t total = check_assignment_cost(output);
  if (total != assignment_expected_cost) {
    write_check_detail(detail, detail_size, "assignment costs %lld, expected %lld",
                       static_cast<long long>(total),
                       static_cast<long long>(assignment_expected_cost));
    return false;
  }
  return hash_matches(check_assignment_hash(output), assignment_expected_hash, detail,
                      detail_size);
}

bool check_assignment(char* detail, std::size_t detail_size) {
  AssignmentCheckOutput output;
  check_assignment_compute(output);
  return check_assignment_judge(output, detail, detail_size);
}

namespace {

void expected_values_bytes(ExpectedBytes& out) {
  expected_bytes_u64(out, assignment_expected_hash);
  expected_bytes_u64(out, static_cast<std::uint64_t>(assignment_expected_cost));
}

void write_expected(std::FILE* out) {
  AssignmentCheckOutput output;
  check_assignment_compute(output);
  expected_file_start(out, "assignment", "workloads/integer/assignment_check.h");
  expected_hash(out, "assignment_expected_hash", check_assignment_hash(output));
  std::fprintf(out, "const std::int64_t assignment_expected_cost = %" PRId64 ";\n",
               check_assignment_cost(output));
}

}  // namespace

const WorkloadCheckValues assignment_check_values = {
    "workloads/integer/assignment_expected.cpp", write_expected, nullptr, expected_values_bytes};
