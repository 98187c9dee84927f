// The floating-point checks' tolerances admit another correct maths library:
// the ten checks pass with every pow, cos, sin and exp result moved one ulp,
// by a preloaded shim, under several sequences of directions.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <iostream>
#include <string>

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
  const std::string command = settings + " LD_PRELOAD='" QUORVEX_ULP_SHIM "' '" +
                              QUORVEX_CHECK_VALUES + "' --verify 2>&1";
  ShimRun run{-1, ""};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) run.output += buffer;
  const int status = pclose(pipe);
  if (status != -1 && WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  return run;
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
