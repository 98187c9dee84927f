// The expected results of the string sort check, written by
// quorvex_check_values from this project's g++ Release build (see
// tools/check_values.cpp). Do not edit by hand.
// clang-format off
#include "workloads/integer/string_sort_check.h"

const std::uint64_t string_sort_expected_hash = 0xd94f6742ab5f2f9du;
