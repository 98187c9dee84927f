// The expected results of the ten validation checks: constants produced by
// this project's own g++ Release build. Regenerate them after a deliberate
// change to a workload's work with
//   build/test/tests/quorvex_check_values > workloads/check_expected.cpp
// (the tool prints that whole file) and review the diff.
#pragma once

#include <cstdint>

#include "workloads/float/lu.h"
#include "workloads/float/neural_net.h"

// Coefficients the Fourier check computes: the first count calibration tries.
inline constexpr int fourier_check_coefficients = 100;

extern const std::uint64_t numeric_sort_expected_hash;
extern const std::uint64_t string_sort_expected_hash;
extern const std::uint64_t bitfield_expected_hash;
extern const std::uint64_t bitfield_expected_bits;
extern const std::uint64_t fp_emulation_expected_hash;
extern const std::uint64_t assignment_expected_hash;
extern const std::int64_t assignment_expected_cost;
extern const std::uint64_t idea_expected_hash;
extern const std::uint64_t huffman_expected_hash;
extern const std::uint32_t huffman_expected_bits;

// Element 0 of the sine arrays is unused (0).
extern const double fourier_expected_cosine[fourier_check_coefficients];
extern const double fourier_expected_sine[fourier_check_coefficients];
extern const double fourier_cosine_tolerance[fourier_check_coefficients];
extern const double fourier_sine_tolerance[fourier_check_coefficients];

extern const std::uint32_t neural_net_expected_epochs;
extern const double neural_net_expected_mid_weights[nnet_mid_count][nnet_input_count];
extern const double neural_net_expected_out_weights[nnet_out_count][nnet_mid_count];

extern const double lu_expected_solution[lu_order];
// The system's condition number in the infinity norm, ||A|| ||A^-1||.
extern const double lu_condition_number;
