// Assignment validation: solves the workload's fixed cost matrix once and
// compares the result with the expected values built into the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "workloads/workload.h"

// One matrix: its solve takes 112 adjustments (about 20 ms of processor
// time here) and with them every path of the method, from the reduction
// through forced and greedy assignment of zeros and the adjustments to the
// complete assignment.
struct AssignmentCheckOutput {
  std::vector<std::int32_t> costs;        // the matrix as generated
  std::vector<std::int32_t> solved;       // the same matrix after the timed pass
  std::vector<std::uint16_t> zero_marks;  // assign_zeros on the solved matrix
};

// The matrix from the reset generator as in a run, solved by one timed pass;
// the generator and the parameter records are left as found.
void check_assignment_compute(AssignmentCheckOutput& output);
std::uint64_t check_assignment_hash(const AssignmentCheckOutput& output);
// The total generated cost of the assigned cells.
std::int64_t check_assignment_cost(const AssignmentCheckOutput& output);
// The assigned zeros form a permutation (one in every row and column, each on
// a zero of the solved matrix), their total generated cost, then the hash of
// the solved matrix and the marks.
bool check_assignment_judge(const AssignmentCheckOutput& output, char* detail,
                            std::size_t detail_size);
bool check_assignment(char* detail, std::size_t detail_size);

// The expected values, in the generated assignment_expected.cpp beside this file.
extern const std::uint64_t assignment_expected_hash;
extern const std::int64_t assignment_expected_cost;
// What quorvex_check_values needs to write them and to verify the check.
extern const WorkloadCheckValues assignment_check_values;
