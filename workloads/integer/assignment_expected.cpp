// The expected results of the assignment check, written by
// quorvex_check_values from this project's g++ Release build (see
// tools/check_values.cpp). Do not edit by hand.
// clang-format off
#include "workloads/integer/assignment_check.h"

const std::uint64_t assignment_expected_hash = 0xff08c5f40d4db745u;
const std::int64_t assignment_expected_cost = 1600533;
