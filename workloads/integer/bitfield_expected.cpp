// The expected results of the bitfield check, written by
// quorvex_check_values from this project's g++ Release build (see
// tools/check_values.cpp). Do not edit by hand.
// clang-format off
#include "workloads/integer/bitfield_check.h"

const std::uint64_t bitfield_expected_hash = 0x02346ec549526544u;
const std::uint64_t bitfield_expected_bits = 1639631u;
