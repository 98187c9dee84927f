// The floating-point checks' tolerances admit another correct maths library:
// the ten checks pass with every pow, cos, sin and exp result moved one ulp,
// by a preloaded shim, under several sequences of directions.
#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "test_support.h"

namespace {

// Under the sanitizers the shim cannot be preloaded: their runtime must be
// the first library loaded.
#ifdef QUORVEX_SANITIZED
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

struct ShimRun {
  int exit_status;
  std::string output;
};

// Runs the values tool's --verify with the shim preloaded and the settings
// given (environment assignments), standard error included.
ShimRun run_with_shim(const std::string& settings) {
  test_support::ProcessOptions options;
  options.arguments = {"--verify"};
  options.environment = {settings, "LD_PRELOAD=" QUORVEX_ULP_SHIM};
  options.errors = test_support::ProcessOptions::Errors::merge;
  const test_support::ProcessResult result =
      test_support::run_process(QUORVEX_CHECK_VALUES, options);
  return {result.exit_status, result.out};
}

TEST(UlpShim, EveryCheckPassesWithEveryMathsResultOneUlpAway) {
  if (sanitized) GTEST_SKIP() << "the sanitizer runtime must be the first library loaded";
  const char* const settings[] = {
      "QUORVEX_ULP_SHIM_SEED=1",         "QUORVEX_ULP_SHIM_SEED=2",
      "QUORVEX_ULP_SHIM_SEED=3",         "QUORVEX_ULP_SHIM_DIRECTION=up",
      "QUORVEX_ULP_SHIM_DIRECTION=down",
  };
  for (const char* setting : settings) {
    const ShimRun run = run_with_shim(setting);
    EXPECT_EQ(run.exit_status, 0) << setting << "\n" << run.output;
    EXPECT_NE(run.output.find("10 of 10 checks passed"), std::string::npos)
        << setting << "\n"
        << run.output;
    // The shim was in place and every function it moves was called.
    for (const char* function : {" pow ", " cos ", " sin ", " exp "}) {
      const std::size_t at = run.output.find("ulp shim calls:");
      ASSERT_NE(at, std::string::npos) << setting << "\n" << run.output;
      const std::size_t count_at = run.output.find(function, at);
      ASSERT_NE(count_at, std::string::npos) << setting << function;
      EXPECT_NE(run.output.compare(count_at + std::string(function).size(), 2, "0 "), 0)
          << setting << function;
    }
    // The largest deviations against the tolerances, for the test log.
    std::cout << "[" << setting << "]\n" << run.output;
  }
}

}  // namespace
