// The test hooks: which variables set what, and values that set nothing.
#include "harness/test_hooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(TestHooks, EachVariableSetsItsHookAndNothingElse) {
  struct Case {
    const char* variable;
    const char* value;
    std::string log;
    int copy, run, test;
    std::string governor, loadavg, status;  // empty: the default
  };
  const Case cases[] = {
      {nullptr, nullptr, "", 0, 0, 0, "", "", ""},
      {"QUORVEX_TEST_LOCKSTEP_LOG", "log.txt", "log.txt", 0, 0, 0, "", "", ""},
      {"QUORVEX_TEST_KILL_COPY", "2:3", "", 2, 3, 0, "", "", ""},
      {"QUORVEX_TEST_KILL_COPY", "2:3:5", "", 2, 3, 5, "", "", ""},
      // Not a copy and a run, or a test that is not one: nothing is killed.
      {"QUORVEX_TEST_KILL_COPY", "2", "", 0, 0, 0, "", "", ""},
      {"QUORVEX_TEST_KILL_COPY", "x:1", "", 0, 0, 0, "", "", ""},
      {"QUORVEX_TEST_KILL_COPY", "1:1:0", "", 0, 0, 0, "", "", ""},
      {"QUORVEX_TEST_GOVERNOR_FILE", "g", "", 0, 0, 0, "g", "", ""},
      {"QUORVEX_TEST_LOADAVG_FILE", "l", "", 0, 0, 0, "", "l", ""},
      {"QUORVEX_TEST_STATUS_FILE", "s", "", 0, 0, 0, "", "", "s"},
  };
  const ConditionPaths defaults;
  for (const Case& c : cases) {
    // The one variable the case sets; every other is unset.
    const TestHooks hooks = test_hooks_read([&c](const char* variable) -> const char* {
      return c.variable != nullptr && std::strcmp(variable, c.variable) == 0 ? c.value
                                                                             : nullptr;
    });
    const std::string name = c.variable != nullptr ? c.variable : "(none)";
    EXPECT_EQ(hooks.lockstep_log, c.log) << name;
    EXPECT_EQ(hooks.kill_copy, c.copy) << name << "=" << c.value;
    EXPECT_EQ(hooks.kill_run, c.run) << name << "=" << c.value;
    EXPECT_EQ(hooks.kill_test, c.test) << name << "=" << c.value;
    EXPECT_EQ(hooks.conditions.machine.governor,
              c.governor.empty() ? defaults.machine.governor : c.governor)
        << name;
    EXPECT_EQ(hooks.conditions.loadavg, c.loadavg.empty() ? defaults.loadavg : c.loadavg)
        << name;
    EXPECT_EQ(hooks.conditions.status, c.status.empty() ? defaults.status : c.status)
        << name;
  }
}

}  // namespace
