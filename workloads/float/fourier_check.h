// Fourier validation: computes the first coefficients once and compares them
// with the expected values built into the program, within tolerances derived
// from the accuracy of pow, cos and sin.
#pragma once

#include <cstddef>
#include <vector>

#include "workloads/check_support.h"

// Coefficients the Fourier check computes: the first count calibration tries.
inline constexpr int fourier_check_coefficients = 100;

struct FourierCheckOutput {
  std::vector<double> cosine;  // fourier_check_coefficients values
  std::vector<double> sine;    // element 0 is never written and stays 0
};

// One timed pass of fourier_check_coefficients coefficients; the generator and
// the parameter records are left as found.
void check_fourier_compute(FourierCheckOutput& output);
// The tolerance of every coefficient, from the terms of this build's
// integrals (see the derivation beside the definition). The values tool
// stores them with the expected values.
void check_fourier_tolerances(double* cosine_tolerance, double* sine_tolerance);
// Indices 0 .. n-1 are the cosine coefficients, n + i the sine coefficient i.
WorstDeviation check_fourier_deviation(const FourierCheckOutput& output);
bool check_fourier_judge(const FourierCheckOutput& output, char* detail,
                         std::size_t detail_size);
bool check_fourier(char* detail, std::size_t detail_size);

// The expected values, in the generated fourier_expected.cpp beside this
// file. Element 0 of the sine arrays is unused (0).
extern const double fourier_expected_cosine[fourier_check_coefficients];
extern const double fourier_expected_sine[fourier_check_coefficients];
extern const double fourier_cosine_tolerance[fourier_check_coefficients];
extern const double fourier_sine_tolerance[fourier_check_coefficients];
// What quorvex_check_values needs to write them and to verify the check.
extern const WorkloadCheckValues fourier_check_values;
