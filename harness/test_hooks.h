// Behaviour that exists for the tests only, gathered in one place: the one
// file that reads the QUORVEX_TEST_ environment variables. They are read
// once, at the start of a run, into a plain struct that the driver passes
// to the code that acts on them; a run without them behaves as a user's.
#pragma once

#include <functional>
#include <string>

#include "harness/conditions.h"

struct TestHooks {
  // QUORVEX_TEST_LOCKSTEP_LOG=FILE: every copy appends one line per run,
  // "copy run start_ns end_ns cpu" (steady clock; the CPU it ended on).
  // Empty: no log.
  std::string lockstep_log;
  // QUORVEX_TEST_KILL_COPY=K:R[:T]: copy K raises SIGKILL when told to start
  // its run R (of the T-th test in the table only, when T is given). Copies,
  // runs and tests count from 1; 0 means none (or, for the test, any).
  int kill_copy = 0;
  int kill_run = 0;
  int kill_test = 0;
  // QUORVEX_TEST_RUN_LOG=FILE: one line per run of a test, appended right
  // after the run: "pid test run start end" (the test's 1-based place in
  // the table, the run from 1, and the steady clock's seconds at the
  // samples taken around the run), so a test can tell which runs a
  // disturbance it caused overlapped. Empty: no log.
  std::string run_log;
  // QUORVEX_TEST_GOVERNOR_FILE, QUORVEX_TEST_LOADAVG_FILE and
  // QUORVEX_TEST_STATUS_FILE replace the files the measurement conditions
  // are read from; unset ones keep the operating system's.
  ConditionPaths conditions;
};

// The hooks named by `lookup` (a variable's value, or null when it is not
// set).
using TestHookLookup = std::function<const char*(const char* variable)>;
TestHooks test_hooks_read(const TestHookLookup& lookup);

// The hooks of this process's environment.
TestHooks test_hooks_from_environment();
