// Fourier: how many Fourier coefficients of f(x) = (x+1)^x on [0, 2] per
// second the machine computes by trapezoid integration, which is dominated
// by the library's pow, cos and sin in double precision.
#include "workloads/float/fourier.h"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>

#include "support/errors.h"
#include "support/float_model.h"
#include "support/memory.h"
#include "support/ticks.h"
#include "workloads/float/fourier_check.h"
#include "workloads/runner.h"

FourierParams fourier_params;

// The start of every run; min_seconds comes from MINSECONDS.
constexpr FourierParams fourier_params_defaults = {0, 0, 0, 0.0};

namespace {

constexpr const char* context_text = "FPU:Transcendental";

// The period is 2, so coefficient i has the angular frequency i * pi.
constexpr double pi = 3.141592653589793;

// Calibration tries 100, 150, 200, ... up to the largest count on that grid
// whose arrays (count x 8 bytes each) the allocator can still take.
constexpr std::uint32_t first_count = 100;
constexpr std::uint32_t count_step = 50;
constexpr std::uint32_t largest_count =
    static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max() / 8);
constexpr std::uint32_t last_count =
    first_count + (largest_count - first_count) / count_step * count_step;

struct CoefficientArrays {
  double* cosine;
  double* sine;
};

// Acquires the cosine array, then the sine array, for `count` coefficients,
// or reports, releases what it holds and ends the run.
CoefficientArrays acquire_arrays(std::uint32_t count) {
  const std::int64_t size = std::int64_t{count} * 8;
  void* cosine = mem_acquire_or_abort(size, context_text);
  void* sine = mem_acquire_or_abort(size, context_text, {cosine});
  return {static_cast<double*>(cosine), static_cast<double*>(sine)};
}

void release_arrays(const CoefficientArrays& arrays) {
  mem_release_unchecked(arrays.cosine);
  mem_release_unchecked(arrays.sine);
}

// One calibration attempt: its own arrays for `count` coefficients.
std::uint32_t calibration_pass(std::uint32_t count, void*) {
  const CoefficientArrays arrays = acquire_arrays(count);
  const std::uint32_t ticks = fourier_pass(arrays.cosine, arrays.sine, count);
  release_arrays(arrays);
  return ticks;
}

std::uint32_t measured_pass(std::uint32_t count, void* context) {
  const CoefficientArrays& arrays = *static_cast<CoefficientArrays*>(context);
  return fourier_pass(arrays.cosine, arrays.sine, count);
}

void acquire_measured(std::uint32_t count, void* context) {
  *static_cast<CoefficientArrays*>(context) = acquire_arrays(count);
}

void release_measured(void* context) {
  release_arrays(*static_cast<CoefficientArrays*>(context));
}

// The next count's arrays exceed what the allocator takes.
std::uint32_t arrays_limit_hit(void*) {
  fatal_error_condition(context_text, mem_heap_exhausted);
}

// A pass yields n cosine terms (the constant one included) and n - 1 sine terms.
double coefficients_done(double passes, std::uint32_t count, void*) {
  return passes * (2.0 * count - 1.0);
}

}  // namespace

PassResult run_fourier() {
  CoefficientArrays arrays{nullptr, nullptr};
  return run_workload_passes(fourier_workload,
                             {.count = {.u32 = &fourier_params.coefficient_count},
                              .grid = {first_count, count_step, last_count},
                              .search = nullptr,
                              .calibration_pass = calibration_pass,
                              .measured_pass = measured_pass,
                              .context = &arrays,
                              .no_count_found = arrays_limit_hit,
                              .acquire = acquire_measured,
                              .release = release_measured,
                              .work_done = coefficients_done});
}

std::uint32_t fourier_pass(double* cosine_coefficients, double* sine_coefficients,
                           std::uint32_t n) {
  const std::uint32_t start = ticks_now();
  // The constant term is the mean of f over the period.
  cosine_coefficients[0] = integrate_over_interval(0.0, 2.0, fourier_steps, 0.0, 0) / 2.0;
  for (std::uint32_t i = 1; i < n; ++i) {
    const double omega = static_cast<double>(i) * pi;
    cosine_coefficients[i] = integrate_over_interval(0.0, 2.0, fourier_steps, omega, 1);
    sine_coefficients[i] = integrate_over_interval(0.0, 2.0, fourier_steps, omega, 2);
  }
  return ticks_since(start);
}

// The abscissa advances by repeated addition of h rather than x0 + k * h:
// deliberate, it fixes the exact rounding of every point.
double integrate_over_interval(double x0, double x1, int steps, double omega,
                               int term_kind) {
  const double h = (x1 - x0) / steps;
  double sum = fourier_integrand(x0, omega, term_kind) / 2.0;
  double x = x0;
  for (int k = 1; k < steps; ++k) {
    x = x + h;
    sum = sum + fourier_integrand(x, omega, term_kind);
  }
  sum = sum + fourier_integrand(x1, omega, term_kind) / 2.0;
  return sum * h;
}

double fourier_integrand(double x, double omega, int term_kind) {
  const double p = std::pow(x + 1.0, x);
  switch (term_kind) {
    case 0: return p;
    case 1: return p * std::cos(omega * x);
    case 2: return p * std::sin(omega * x);
    default: return 0.0;
  }
}

// How the run driver, the command files and the report see this workload.
namespace {

const KeywordRow fourier_keywords[] = {
    count_keyword("FOURSIZE", {.u32 = &fourier_params.coefficient_count}, keyword_u32_max,
                  &fourier_params.calibrated, "Fourier coefficients per pass"),
    seconds_keyword("FOURMINSECONDS", &fourier_params.min_seconds),
};

const WorkloadSize fourier_sizes[] = {
    {"coefficient_count", {.u32 = &fourier_params.coefficient_count}},
};

void fourier_details(const std::int64_t* sizes, DetailLines* lines) {
  std::snprintf(lines->first, sizeof lines->first, "  Number of coefficients: %lu\n",
                static_cast<unsigned long>(sizes[0]));
  lines->second[0] = '\0';
}

}  // namespace

const Workload fourier_workload = {
    .name = "FOURIER",
    .group = WorkloadGroup::floating_point,
    .baseline_rate = 879.278,
    .run = run_fourier,
    .calibrated = &fourier_params.calibrated,
    .min_seconds = &fourier_params.min_seconds,
    .iterations_per_sec = &fourier_params.iterations_per_sec,
    .enable_keyword = "DOFOUR",
    .keywords = fourier_keywords,
    .keyword_count = std::size(fourier_keywords),
    .sizes = fourier_sizes,
    .size_count = std::size(fourier_sizes),
    .details = fourier_details,
    .params = workload_params(fourier_params, fourier_params_defaults),
    .check = check_fourier,
    .check_values = &fourier_check_values,
};
