// String sort validation: sorts the workload's fixed records once and compares
// the result with the expected values built into the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "workloads/workload.h"

// The runner's default array size and two arrays, so the pass's loop over
// arrays runs more than once. Each array holds 202 records, four of them of
// length 1, which compare equal, so ties are sorted too.
inline constexpr std::uint32_t string_sort_check_bytes = 8111;
inline constexpr std::uint32_t string_sort_check_arrays = 2;

struct StringSortCheckOutput {
  // The arrays at their work-area stride (string_sort_check_bytes plus the
  // spare bytes), records back to back from the start of each.
  std::vector<std::uint8_t> arrays;
};

// Fills and sorts the arrays through the timed pass, from the reset
// generator; the generator and the parameter records are left as found.
void check_string_sort_compute(StringSortCheckOutput& output);
std::uint64_t check_string_sort_hash(const StringSortCheckOutput& output);
// Each array's records fill exactly its bytes and no record precedes the one
// before it; then the hash of every array's bytes.
bool check_string_sort_judge(const StringSortCheckOutput& output, char* detail,
                             std::size_t detail_size);
bool check_string_sort(char* detail, std::size_t detail_size);

// The expected values, in the generated string_sort_expected.cpp beside this file.
extern const std::uint64_t string_sort_expected_hash;
// What quorvex_check_values needs to write them and to verify the check.
extern const WorkloadCheckValues string_sort_check_values;
