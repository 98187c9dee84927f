// The expected results of the idea check, written by
// quorvex_check_values from this project's g++ Release build (see
// tools/check_values.cpp). Do not edit by hand.
// clang-format off
#include "workloads/integer/idea_check.h"

const std::uint64_t idea_expected_hash = 0x4fff6f9cc895a0a9u;
