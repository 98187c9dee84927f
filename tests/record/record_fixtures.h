// Hand-made run results for the record tests and the schema check: a
// complete run, one still going, one aborted, a custom run with disabled
// tests, a run of two copies, and one ended by SIGTERM.
#pragma once

#include <string>
#include <vector>

#include "record/run_result.h"

namespace record_fixtures {

RunResult complete_run();
RunResult incomplete_run();  // two tests finished, the rest waiting
RunResult aborted_run();     // ended by a fatal error in the third test
RunResult custom_run();      // only NUMERIC SORT and LU enabled
RunResult two_copies_run();
RunResult interrupted_run();  // SIGTERM during the third test

struct NamedRun {
  const char* file_name;  // e.g. "complete.json"
  RunResult (*make)();
};
std::vector<NamedRun> all_runs();

}  // namespace record_fixtures
