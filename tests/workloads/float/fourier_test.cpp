#include "workloads/float/fourier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "support/memory.h"
#include "support/run_settings.h"
#include "test_support.h"

namespace {

constexpr double untouched = -12345.0;

// The mean of (x+1)^x over [0, 2], from an adaptive quadrature carried out
// to 40 significant digits.
constexpr double exact_mean = 2.8819181375448133818;

TEST(FourierPass, ConstantTermIsTheMeanPlusTheTrapezoidError) {
  // For the 200-interval trapezoid rule (h = 0.01) on [0, 2] the error of
  // the integral is h^2/12 (f'(2) - f'(0)) - 2 h^4/720 f''''(xi) for some xi
  // in [0, 2] (Euler-Maclaurin). Here f'(0) = 0, f'(2) = 9 (ln 3 + 2/3), and
  // |f''''| grows from 20 at x = 0 to 157.1 at x = 2. Halved for the mean:
  // the leading term is about 6.6e-5 and what remains is below
  // h^4/720 * 157.1 = 2.2e-9. This pins the rule itself: 100 or 400
  // intervals, or a missing half weight at an end, miss by far more.
  const double h = 0.01;
  const double leading = h * h / 24.0 * 9.0 * (std::log(3.0) + 2.0 / 3.0);
  const double remainder_bound = 2.2e-9;

  std::vector<double> cosine(1, untouched);
  std::vector<double> sine(1, untouched);
  fourier_pass(cosine.data(), sine.data(), 1);
  EXPECT_NEAR(cosine[0] - exact_mean, leading, remainder_bound);
  EXPECT_EQ(sine[0], untouched);  // a count of 1 makes the constant term only
}

// The trapezoid sum written independently: abscissas k * h, no integrand
// routine, so a slip in either the integration or the integrand shows.
double reference_coefficient(int i, bool sine_term) {
  const double pi = 3.141592653589793;
  const double h = 2.0 / 200;
  double sum = 0.0;
  for (int k = 0; k <= 200; ++k) {
    const double x = k * h;
    const double angle = i * pi * x;
    const double value =
        std::pow(x + 1.0, x) * (sine_term ? std::sin(angle) : std::cos(angle));
    sum += (k == 0 || k == 200) ? value / 2.0 : value;
  }
  return sum * h;
}

TEST(FourierPass, CoefficientsMatchAnIndependentTrapezoidSum) {
  const std::uint32_t n = 12;
  std::vector<double> cosine(n, untouched);
  std::vector<double> sine(n, untouched);
  fourier_pass(cosine.data(), sine.data(), n);
  // Abscissas by repeated addition differ from k * h by a few ulps, which
  // moves a coefficient by well under 1e-12.
  for (int i : {1, 2, 5, 11}) {
    EXPECT_NEAR(cosine[i], reference_coefficient(i, false), 1e-12) << i;
    EXPECT_NEAR(sine[i], reference_coefficient(i, true), 1e-12) << i;
  }
  EXPECT_EQ(sine[0], untouched);
}

TEST(FourierPass, TwoPassesGiveIdenticalArrays) {
  const std::uint32_t n = 20;
  std::vector<double> cosine_1(n, untouched), sine_1(n, untouched);
  std::vector<double> cosine_2(n, 0.0), sine_2(n, untouched);
  fourier_pass(cosine_1.data(), sine_1.data(), n);
  fourier_pass(cosine_2.data(), sine_2.data(), n);
  fourier_pass(cosine_2.data(), sine_2.data(), n);
  EXPECT_EQ(cosine_1, cosine_2);
  EXPECT_EQ(sine_1, sine_2);
}

TEST(IntegrateOverInterval, EndpointsWeighHalfAndOtherTermKindsGiveZero) {
  // (x+1)^x is 1 at x = 0, 2 at x = 1 and 9 at x = 2.
  EXPECT_EQ(integrate_over_interval(0.0, 2.0, 1, 0.0, 0), (1.0 + 9.0) / 2.0 * 2.0);
  EXPECT_EQ(integrate_over_interval(0.0, 2.0, 2, 0.0, 0), 1.0 / 2.0 + 2.0 + 9.0 / 2.0);
  for (int kind : {-1, 3, 100}) {
    EXPECT_EQ(fourier_integrand(1.0, 2.0, kind), 0.0) << kind;
    EXPECT_EQ(integrate_over_interval(0.0, 2.0, 200, 2.0, kind), 0.0) << kind;
  }
}

TEST(RunFourier, CalibratesOnItsGridAndThenKeepsTheCount) {
  test_support::reset_workload_state();
  min_pass_ticks = 1;  // a short calibration
  fourier_params.min_seconds = 0;
  run_fourier();
  const std::uint32_t found = fourier_params.coefficient_count;
  EXPECT_GE(found, 100u);
  EXPECT_EQ((found - 100) % 50, 0u);
  EXPECT_EQ(fourier_params.calibrated, 1);
  EXPECT_EQ(allocation_count, 0);

  fourier_params.min_seconds = 1;
  run_fourier();
  EXPECT_EQ(fourier_params.coefficient_count, found);
  EXPECT_GT(fourier_params.iterations_per_sec, 0.0);
  EXPECT_EQ(allocation_count, 0);
  test_support::reset_workload_state();
}

}  // namespace
