// Test-only behaviour read from the environment.
#include "harness/test_hooks.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Takes the lookup as a parameter, so values can be supplied without changing the process's
// environment. A malformed value leaves its hook at the default instead of stopping the run.
TestHooks test_hooks_read(const TestHookLookup& lookup) {
  TestHooks hooks;
  if (const char* log = lookup("QUORVEX_TEST_LOCKSTEP_LOG")) hooks.lockstep_log = log;
  if (const char* kill = lookup("QUORVEX_TEST_KILL_COPY")) {
    int copy = 0;
    int run = 0;
    int test = 0;
    // The count of numbers read tells the two forms apart: "2:3" gives 2 and applies to any test,
    // "2:3:1" gives 3, and "2" alone is ignored.
    const int fields = std::sscanf(kill, "%d:%d:%d", &copy, &run, &test);
    // A value that does not name a copy and a run (and, when given, a test
    // from 1 on) kills nothing.
    if (fields == 2 || (fields == 3 && test >= 1)) {
      hooks.kill_copy = copy;
      hooks.kill_run = run;
      hooks.kill_test = fields == 3 ? test : 0;
    }
  }
  if (const char* path = lookup("QUORVEX_TEST_GOVERNOR_FILE")) {
    hooks.conditions.machine.governor = path;
  }
  if (const char* path = lookup("QUORVEX_TEST_LOADAVG_FILE")) {
    hooks.conditions.loadavg = path;
  }
  if (const char* path = lookup("QUORVEX_TEST_STATUS_FILE")) {
    hooks.conditions.status = path;
  }
  if (const char* log = lookup("QUORVEX_TEST_WORKER_LOG")) hooks.worker_log = log;
  if (const char* hang = lookup("QUORVEX_TEST_WORKER_HANG")) {
    const char* colon = std::strchr(hang, ':');
    int request = 0;
    // Needs a nonempty verb before the first colon and a number from 1 on after it: "score:3"
    // gives the verb "score" and request 3, while ":3" and "score:0" set nothing.
    if (colon != nullptr && colon != hang && std::sscanf(colon + 1, "%d", &request) == 1 &&
        request >= 1) {
      hooks.worker_hang_verb.assign(hang, colon);
      hooks.worker_hang_request = request;
    }
  }
  if (const char* scale = lookup("QUORVEX_TEST_WORKER_SCORE_SCALE")) {
    char* end = nullptr;
    const double value = std::strtod(scale, &end);
    // The end pointer must have moved and reached the end of the text, which refuses both an empty
    // value and one like "2x".
    if (end != scale && *end == '\0' && std::isfinite(value) && value > 0.0) {
      hooks.worker_score_scale = value;
    }
  }
  if (const char* key = lookup("QUORVEX_TEST_WORKER_IDENTITY")) {
    hooks.worker_identity_test = key;
  }
  if (const char* key = lookup("QUORVEX_TEST_WORKER_INVALID")) hooks.worker_invalid_test = key;
  return hooks;
}

TestHooks test_hooks_from_environment() {
  // getenv returns null for an unset variable, which is how a lookup reports one.
  return test_hooks_read(
      [](const char* variable) -> const char* { return std::getenv(variable); });
}
