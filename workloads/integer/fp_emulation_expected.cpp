// The expected results of the fp emulation check, written by
// quorvex_check_values from this project's g++ Release build (see
// tools/check_values.cpp). Do not edit by hand.
// clang-format off
#include "workloads/integer/fp_emulation_check.h"

const std::uint64_t fp_emulation_expected_hash = 0xf8e41ecae15b0f7cu;
