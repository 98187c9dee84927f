/*
 * Checks the warnings that measurement_conditions returns when the state it reads is faked. One
 * test points a ConditionPaths at files in a temporary directory, rewrites them for each case and
 * compares the whole list, after machine_warnings has taken out what depends on the build. The
 * other changes LD_PRELOAD in the test's own process and puts it back afterwards.
 */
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
std::vector<std::string> machine_warnings(int cpus, const ConditionPaths& paths) {
  std::vector<std::string> kept;
  for (const std::string& warning : measurement_conditions(cpus, paths)) {
    // Searching backwards from position 0 can match only at the start, so a warning with these
    // words further in is kept.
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
  // On 4 CPUs a load of 1.50 gives the warning and 1.00 does not, so the two cases bracket the
  // limit.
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
  ConditionPaths paths;
  paths.machine.governor = dir.file("governor");
  paths.loadavg = dir.file("loadavg");
  paths.status = dir.file("status");
  for (const Case& c : cases) {
    write_file(paths.machine.governor, c.governor);
    write_file(paths.loadavg, c.loadavg);
    write_file(paths.status, c.status);
    EXPECT_EQ(machine_warnings(4, paths), c.warnings)
        << c.governor << c.loadavg << c.status;
  }
  // Files that are not there at all say nothing either.
  paths.machine.governor = paths.loadavg = paths.status = dir.file("missing");
  EXPECT_EQ(machine_warnings(4, paths), std::vector<std::string>{});
}

TEST(MeasurementConditions, ValgrindIsNamed) {
  const char* before = std::getenv("LD_PRELOAD");
  // Copied before setenv, which may invalidate the text that getenv pointed to; afterwards the
  // pointer is only compared with null.
  const std::string saved = before != nullptr ? before : "";
  setenv("LD_PRELOAD", "/usr/libexec/valgrind/vgpreload_core-amd64-linux.so", 1);
  const std::vector<std::string> warnings = measurement_conditions(0);
  // A variable that was unset is removed again rather than left set to an empty string.
  if (before != nullptr) {
    setenv("LD_PRELOAD", saved.c_str(), 1);
  } else {
    unsetenv("LD_PRELOAD");
  }
  EXPECT_EQ(warnings.back(), "quorvex runs under valgrind");
}

}  // namespace
