// The expected results of the numeric sort check, written by
// quorvex_check_values from this project's g++ Release build (see
// tools/check_values.cpp). Do not edit by hand.
// clang-format off
#include "workloads/integer/numeric_sort_check.h"

const std::uint64_t numeric_sort_expected_hash = 0xbc431336e3f50fa1u;
