// Fourier coefficients of (x+1)^x over [0, 2] by the trapezoid rule.
#pragma once

#include <cstdint>

#include "workloads/workload.h"

// The parameter record: it begins with `calibrated` and `min_seconds`,
// as every record does; the field order and widths are fixed.
struct FourierParams {
  std::int32_t calibrated;
  std::uint32_t min_seconds;
  std::uint32_t coefficient_count;
  double iterations_per_sec;  // coefficients per second
};

extern FourierParams fourier_params;

// Trapezoid intervals per integral.
inline constexpr int fourier_steps = 200;

PassResult run_fourier();
// Fills cosine_coefficients[0 .. n-1] (element 0: the constant term) and
// sine_coefficients[1 .. n-1]; sine_coefficients[0] is never written.
// n >= 1. Returns the ticks of the whole computation.
std::uint32_t fourier_pass(double* cosine_coefficients, double* sine_coefficients,
                           std::uint32_t n);
// The composite trapezoid value over [x0, x1] with `steps` >= 1 intervals.
double integrate_over_interval(double x0, double x1, int steps, double omega,
                               int term_kind);
// (x+1)^x times 1, cos(omega x) or sin(omega x) for term_kind 0, 1 or 2;
// 0.0 for any other term_kind.
double fourier_integrand(double x, double omega, int term_kind);

extern const Workload fourier_workload;
