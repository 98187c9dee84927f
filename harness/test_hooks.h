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
  // QUORVEX_TEST_GOVERNOR_FILE, QUORVEX_TEST_LOADAVG_FILE and
  // QUORVEX_TEST_STATUS_FILE replace the files the measurement conditions
  // are read from; unset ones keep the operating system's.
  ConditionPaths conditions;
  // The worker (quorvex --worker), for quorvex-compare's tests:
  // QUORVEX_TEST_WORKER_LOG=FILE: one line appended per request handled,
  // "pid request" (score and calibrate add " count=N": the count the test
  // ran at or was calibrated to). Empty: no log.
  std::string worker_log;
  // QUORVEX_TEST_WORKER_HANG=VERB:N: the N-th request (from 1) of VERB is
  // never answered; the worker sleeps until it is killed. Empty verb: none.
  std::string worker_hang_verb;
  int worker_hang_request = 0;
  // QUORVEX_TEST_WORKER_SCORE_SCALE=X: every score the worker reports is
  // multiplied by X (a positive finite number; anything else leaves 1), so
  // a fast test can plant a known difference between two workers.
  double worker_score_scale = 1.0;
  // QUORVEX_TEST_WORKER_IDENTITY=KEY: that test's check digest is of other
  // bytes, as a build with other expected values would give.
  std::string worker_identity_test;
  // QUORVEX_TEST_WORKER_INVALID=KEY: that test's self-validation fails.
  std::string worker_invalid_test;
};

// The hooks named by `lookup` (a variable's value, or null when it is not
// set).
using TestHookLookup = std::function<const char*(const char* variable)>;
TestHooks test_hooks_read(const TestHookLookup& lookup);

// The hooks of this process's environment.
TestHooks test_hooks_from_environment();
