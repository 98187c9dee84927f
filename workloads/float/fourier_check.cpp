// Fourier validation: the first coefficients compared with the expected
// values within tolerances derived from the maths library's accuracy.
#include "workloads/float/fourier_check.h"

#include <cmath>

#include "workloads/float/fourier.h"

namespace {

constexpr int n = fourier_check_coefficients;
constexpr double pi = 3.141592653589793;  // as the workload has it
constexpr double unit_roundoff = 0x1p-53;

// Tolerance of one coefficient, |difference| <= the value returned.
//
// Everything in the work except pow, cos and sin is an IEEE operation in a
// fixed order (the build turns contraction off), so the abscissae, the
// frequencies, the products and the sums round the same on every correct
// build. A correct maths library is taken to return pow, cos and sin within
// one ulp of the exact value (glibc's list of known errors gives at most one
// for them on x86-64; correctly rounded libraries keep within half an ulp),
// so two correct libraries differ by at most two ulps, which is at most 4u of
// the value (u = 2^-53; one ulp is at most 2u relative). To first order,
// for the trapezoid sum S = t_0/2 + t_1 + ... + t_199 + t_200/2 of the terms
// t_k = p_k c_k (p_k from pow, c_k from cos or sin, or 1):
//   - a term differs by 4u |t_k| through p_k, 4u |t_k| through c_k and 2u
//     |t_k| through the rounding of the product: 10u |t_k|;
//   - each of the 200 additions may then round the other way: 2u |S_k| for
//     the partial sum S_k;
//   - the final product by h may too: 2u |coefficient|.
// Hence |difference| <= h (10u sum|t_k| + 2u sum|S_k|) + 2u |coefficient|,
// halved for the constant term (its division by 2 is exact). The bound comes
// from the terms of the reference build, so each coefficient gets its own:
// from 3.8e-15 (high frequencies, where the terms alternate in sign and the
// partial sums stay small) to 4.4e-14 (the constant term).
//
// Measured against it: every pow, cos and sin result moved one ulp up or down
// (the shim test) reaches at most 0.14 of it; a -O3 -ffast-math -march=native
// build, which calls the vector maths library (its functions allow up to 4
// ulps) and reassociates the sums, exceeds it up to 22 times. A change of at
// most one rounding per term, such as contracting sum + p * cos into a fused
// multiply-add, lies within it and cannot be told apart from another library.
double coefficient_tolerance(double omega, int term_kind) {
  const double h = 2.0 / fourier_steps;
  double term = fourier_integrand(0.0, omega, term_kind) / 2.0;
  double sum = term;
  double terms = std::fabs(term);
  double partial_sums = 0.0;
  double x = 0.0;
  for (int k = 1; k <= fourier_steps; ++k) {
    if (k < fourier_steps) {
      x = x + h;
      term = fourier_integrand(x, omega, term_kind);
    } else {
      term = fourier_integrand(2.0, omega, term_kind) / 2.0;
    }
    sum = sum + term;
    terms += std::fabs(term);
    partial_sums += std::fabs(sum);
  }
  const double u = unit_roundoff;
  return h * (10 * u * terms + 2 * u * partial_sums) + 2 * u * std::fabs(sum * h);
}

}  // namespace

void check_fourier_compute(FourierCheckOutput& output) {
  const CheckState state = check_state_save(fourier_workload);
  output.cosine.assign(n, 0.0);
  output.sine.assign(n, 0.0);
  fourier_pass(output.cosine.data(), output.sine.data(), n);
  check_state_restore(state);
}

void check_fourier_tolerances(double* cosine_tolerance, double* sine_tolerance) {
  cosine_tolerance[0] = coefficient_tolerance(0.0, 0) / 2.0;
  sine_tolerance[0] = 0.0;
  for (int i = 1; i < n; ++i) {
    const double omega = static_cast<double>(i) * pi;
    cosine_tolerance[i] = coefficient_tolerance(omega, 1);
    sine_tolerance[i] = coefficient_tolerance(omega, 2);
  }
}

WorstDeviation check_fourier_deviation(const FourierCheckOutput& output) {
  WorstDeviation worst = deviation_start();
  if (output.cosine.size() != n || output.sine.size() != n) {
    deviation_note(worst, 0, NAN, 0.0, 1.0);
    return worst;
  }
  for (int i = 0; i < n; ++i) {
    deviation_note(worst, i, output.cosine[i], fourier_expected_cosine[i],
                   fourier_cosine_tolerance[i]);
  }
  for (int i = 1; i < n; ++i) {
    deviation_note(worst, n + i, output.sine[i], fourier_expected_sine[i],
                   fourier_sine_tolerance[i]);
  }
  return worst;
}

bool check_fourier_judge(const FourierCheckOutput& output, char* detail,
                         std::size_t detail_size) {
  if (output.cosine.size() != n || output.sine.size() != n) {
    write_check_detail(detail, detail_size, "%zu and %zu coefficients, expected %d",
                       output.cosine.size(), output.sine.size(), n);
    return false;
  }
  const WorstDeviation worst = check_fourier_deviation(output);
  if (deviation_within(worst)) return true;
  const bool sine = worst.index >= n;
  write_check_detail(detail, detail_size,
                     "coefficient %c[%d] = %.17g expected %.17g (tolerance %.3g)",
                     sine ? 'b' : 'a', sine ? worst.index - n : worst.index, worst.value,
                     worst.expected, worst.tolerance);
  return false;
}

bool check_fourier(char* detail, std::size_t detail_size) {
  FourierCheckOutput output;
  check_fourier_compute(output);
  return check_fourier_judge(output, detail, detail_size);
}

namespace {

void expected_values_bytes(ExpectedBytes& out) {
  expected_bytes_doubles(out, fourier_expected_cosine, fourier_check_coefficients);
  expected_bytes_doubles(out, fourier_expected_sine, fourier_check_coefficients);
  expected_bytes_doubles(out, fourier_cosine_tolerance, fourier_check_coefficients);
  expected_bytes_doubles(out, fourier_sine_tolerance, fourier_check_coefficients);
}

void write_expected(std::FILE* out) {
  FourierCheckOutput output;
  check_fourier_compute(output);
  double cosine_tolerance[n];
  double sine_tolerance[n];
  check_fourier_tolerances(cosine_tolerance, sine_tolerance);
  expected_file_start(out, "Fourier", "workloads/float/fourier_check.h");
  expected_doubles(out, "fourier_expected_cosine[fourier_check_coefficients]",
                   output.cosine.data(), n);
  expected_doubles(out, "fourier_expected_sine[fourier_check_coefficients]",
                   output.sine.data(), n);
  expected_doubles(out, "fourier_cosine_tolerance[fourier_check_coefficients]",
                   cosine_tolerance, n);
  expected_doubles(out, "fourier_sine_tolerance[fourier_check_coefficients]",
                   sine_tolerance, n);
}

WorstDeviation fresh_deviation() {
  FourierCheckOutput output;
  check_fourier_compute(output);
  return check_fourier_deviation(output);
}

}  // namespace

const WorkloadCheckValues fourier_check_values = {"workloads/float/fourier_expected.cpp",
                                                  write_expected, fresh_deviation, expected_values_bytes};
