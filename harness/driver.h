// The run driver: defaults, arguments, banner, tests, overall indexes.
#pragma once

#include "harness/run_options.h"
#include "record/run_result.h"

// The whole run. Returns the exit status: 0 after a complete run or the
// help text, 1 after bad arguments, a refused setting or record path or a
// file that could not be written, 2 when a workload failed its own check. A
// fatal error inside a test ends the process with status 1 through
// fatal_error; SIGINT or SIGTERM ends it by that signal (the shell shows
// 130 or 143) once the run has stopped between two runs and the record is
// written.
int run_benchmark(int argc, char** argv);

// The start-of-run state of every setting (into `settings`), record and
// table.
void set_run_defaults(RunSettings& settings);
