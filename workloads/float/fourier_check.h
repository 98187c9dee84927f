// Fourier validation: computes the first coefficients once and compares them
// with the expected values built into the program, within tolerances derived
// from the accuracy of pow, cos and sin.
#pragma once

#include <cstddef>
#include <vector>

#include "workloads/check_support.h"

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
