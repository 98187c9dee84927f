#include "harness/conditions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using test_support::TempDir;
using test_support::write_file;

// The warnings that do not come from how this quorvex was built.
std::vector<std::string> machine_warnings(int cpus) {
  std::vector<std::string> kept;
  for (const std::string& warning : measurement_conditions(cpus)) {
    if (warning.rfind("this quorvex is", 0) != 0) kept.push_back(warning);
  }
  return kept;
}

// Each condition faked through the files the checks read.
TEST(MeasurementConditions, EachFakedConditionGivesItsWarning) {
  TempDir dir;
  struct Case {
    const char* governor;
    const char* loadavg;
    const char* status;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"performance\n", "0.10 0.20 0.30 1/100 42\n", "Name:\tq\nTracerPid:\t0\n", {}},
      {"powersave\n",
       "0.10 0.20 0.30 1/100 42\n",
       "TracerPid:\t0\n",
       {"the CPU frequency governor is powersave, not performance: the clock speed may "
        "change during the run"}},
      {"performance\n",
       "1.50 0.20 0.30 1/100 42\n",
       "TracerPid:\t0\n",
       {"the machine is busy: load average 1.50 over the last minute on 4 CPUs"}},
      {"performance\n", "1.00 0.20 0.30 1/100 42\n", "TracerPid:\t0\n", {}},
      {"performance\n",
       "0.00 0.00 0.00 1/100 42\n",
       "Name:\tq\nTracerPid:\t4242\n",
       {"quorvex runs under a debugger or tracer"}},
      {"", "", "", {}},  // files the OS does not have: nothing to say
  };
  for (const Case& c : cases) {
    const std::string governor = dir.file("governor");
    const std::string loadavg = dir.file("loadavg");
    const std::string status = dir.file("status");
    write_file(governor, c.governor);
    write_file(loadavg, c.loadavg);
    write_file(status, c.status);
    setenv("QUORVEX_TEST_GOVERNOR_FILE", governor.c_str(), 1);
    setenv("QUORVEX_TEST_LOADAVG_FILE", loadavg.c_str(), 1);
    setenv("QUORVEX_TEST_STATUS_FILE", status.c_str(), 1);
    EXPECT_EQ(machine_warnings(4), c.warnings) << c.governor << c.loadavg << c.status;
  }
  unsetenv("QUORVEX_TEST_GOVERNOR_FILE");
  unsetenv("QUORVEX_TEST_LOADAVG_FILE");
  unsetenv("QUORVEX_TEST_STATUS_FILE");
}

TEST(MeasurementConditions, ValgrindIsNamed) {
  const char* before = std::getenv("LD_PRELOAD");
  const std::string saved = before != nullptr ? before : "";
  setenv("LD_PRELOAD", "/usr/libexec/valgrind/vgpreload_core-amd64-linux.so", 1);
  const std::vector<std::string> warnings = measurement_conditions(0);
  if (before != nullptr) {
    setenv("LD_PRELOAD", saved.c_str(), 1);
  } else {
    unsetenv("LD_PRELOAD");
  }
  EXPECT_EQ(warnings.back(), "quorvex runs under valgrind");
}

}  // namespace
