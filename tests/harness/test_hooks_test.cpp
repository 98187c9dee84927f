// The test hooks: which variables set what, and values that set nothing.
#include "harness/test_hooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Each row sets at most one variable, then all seven fields are checked, so a value that lands in
// the wrong hook fails as well as one that is lost.
TEST(TestHooks, EachVariableSetsItsHookAndNothingElse) {
  struct Case {
    const char* variable;
    const char* value;
    std::string log;
    int copy, run, test;
    std::string governor, loadavg, status;  // empty: the default
  };
  // The kill value is copy:run with an optional :test. "2:3" leaves the test at 0, and "2:3:5"
  // sets it to 5. A malformed value is dropped whole: "1:1:0" must not leave copy 1 and run 1
  // behind.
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
  // The default paths come from the type itself, so these checks hold whatever paths it names.
  const ConditionPaths defaults;
  for (const Case& c : cases) {
    // The one variable the case sets; every other is unset.
    const TestHooks hooks = test_hooks_read([&c](const char* variable) -> const char* {
      // The lookup stands in for the process environment, which the test neither reads nor
      // changes. The null check must come first, since strcmp may not be given a null pointer.
      return c.variable != nullptr && std::strcmp(variable, c.variable) == 0 ? c.value
                                                                             : nullptr;
    });
    const std::string name = c.variable != nullptr ? c.variable : "(none)";
    EXPECT_EQ(hooks.lockstep_log, c.log) << name;
    EXPECT_EQ(hooks.kill_copy, c.copy) << name << "=" << c.value;
    EXPECT_EQ(hooks.kill_run, c.run) << name << "=" << c.value;
    EXPECT_EQ(hooks.kill_test, c.test) << name << "=" << c.value;
    // An empty string in the row means the hook must leave the default path in place.
    EXPECT_EQ(hooks.conditions.machine.governor,
              c.governor.empty() ? defaults.machine.governor : c.governor)
        << name;
    EXPECT_EQ(hooks.conditions.loadavg, c.loadavg.empty() ? defaults.loadavg : c.loadavg)
        << name;
    EXPECT_EQ(hooks.conditions.status, c.status.empty() ? defaults.status : c.status)
        << name;
  }
}

// Works like the test above, for the hooks that act in a worker process: one variable per row, and
// every field below checked against it.
TEST(TestHooks, WorkerVariables) {
  struct Case {
    const char* variable;
    const char* value;
    std::string log, hang_verb;
    int hang_request;
    double scale;
    std::string identity, invalid;
  };
  // "score:3" splits at the colon into a verb and a request number. If either part is unusable,
  // both stay unset, so "score:0" doesn't leave the verb behind. A refused scale stays at 1.0,
  // which changes no score; "2x" is refused although it begins with a number.
  const Case cases[] = {
      {nullptr, nullptr, "", "", 0, 1.0, "", ""},
      {"QUORVEX_TEST_WORKER_LOG", "w.log", "w.log", "", 0, 1.0, "", ""},
      {"QUORVEX_TEST_WORKER_HANG", "score:3", "", "score", 3, 1.0, "", ""},
      // No verb, no request from 1, or no colon: nothing hangs.
      {"QUORVEX_TEST_WORKER_HANG", ":3", "", "", 0, 1.0, "", ""},
      {"QUORVEX_TEST_WORKER_HANG", "score:0", "", "", 0, 1.0, "", ""},
      {"QUORVEX_TEST_WORKER_HANG", "score", "", "", 0, 1.0, "", ""},
      {"QUORVEX_TEST_WORKER_SCORE_SCALE", "1.05", "", "", 0, 1.05, "", ""},
      // Only a positive finite number scales.
      {"QUORVEX_TEST_WORKER_SCORE_SCALE", "0", "", "", 0, 1.0, "", ""},
      {"QUORVEX_TEST_WORKER_SCORE_SCALE", "-2", "", "", 0, 1.0, "", ""},
      {"QUORVEX_TEST_WORKER_SCORE_SCALE", "inf", "", "", 0, 1.0, "", ""},
      {"QUORVEX_TEST_WORKER_SCORE_SCALE", "2x", "", "", 0, 1.0, "", ""},
      {"QUORVEX_TEST_WORKER_IDENTITY", "idea", "", "", 0, 1.0, "idea", ""},
      {"QUORVEX_TEST_WORKER_INVALID", "fourier", "", "", 0, 1.0, "", "fourier"},
  };
  for (const Case& c : cases) {
    const TestHooks hooks = test_hooks_read([&c](const char* variable) -> const char* {
      return c.variable != nullptr && std::strcmp(variable, c.variable) == 0 ? c.value
                                                                             : nullptr;
    });
    // Several rows share a variable, so the value is added to tell them apart in a failure. The
    // null test also keeps a null pointer out of std::string.
    const std::string name =
        c.variable != nullptr ? std::string(c.variable) + "=" + c.value : "(none)";
    EXPECT_EQ(hooks.worker_log, c.log) << name;
    EXPECT_EQ(hooks.worker_hang_verb, c.hang_verb) << name;
    EXPECT_EQ(hooks.worker_hang_request, c.hang_request) << name;
    // Exact comparison works here because the text "1.05" and the literal 1.05 convert to the same
    // double.
    EXPECT_EQ(hooks.worker_score_scale, c.scale) << name;
    EXPECT_EQ(hooks.worker_identity_test, c.identity) << name;
    EXPECT_EQ(hooks.worker_invalid_test, c.invalid) << name;
  }
}

}  // namespace
