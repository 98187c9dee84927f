// The expected results of the huffman check, written by
// quorvex_check_values from this project's g++ Release build (see
// tools/check_values.cpp). Do not edit by hand.
// clang-format off
#include "workloads/integer/huffman_check.h"

const std::uint64_t huffman_expected_hash = 0xaea416a5b798500cu;
const std::uint32_t huffman_expected_bits = 21356u;
