// Numeric sort validation: sorts the workload's fixed arrays once and compares
// the result with the expected values built into the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "workloads/workload.h"

// The runner's default array length and two arrays, so the pass's loop over
// arrays runs more than once. The 8111 values include 17 pairs of equal
// values, so ties are sorted too.
inline constexpr std::uint32_t numeric_sort_check_length = 8111;
inline constexpr std::uint32_t numeric_sort_check_arrays = 2;

struct NumericSortCheckOutput {
  std::vector<std::int32_t> arrays;  // the arrays one after another, sorted
};

// Fills and sorts the arrays through the timed pass, from the reset
// generator; the generator and the parameter records are left as found.
void check_numeric_sort_compute(NumericSortCheckOutput& output);
std::uint64_t check_numeric_sort_hash(const NumericSortCheckOutput& output);
// Every array in non-decreasing order, then the hash of every value.
bool check_numeric_sort_judge(const NumericSortCheckOutput& output, char* detail,
                              std::size_t detail_size);
bool check_numeric_sort(char* detail, std::size_t detail_size);

// The expected values, in the generated numeric_sort_expected.cpp beside this file.
extern const std::uint64_t numeric_sort_expected_hash;
// What quorvex_check_values needs to write them and to verify the check.
extern const WorkloadCheckValues numeric_sort_check_values;
