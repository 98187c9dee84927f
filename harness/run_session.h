// One run's state, owned by one object: its settings, the output file, the
// run result as it grows, where the run came from, and the record it is
// written to. The driver builds one per run (a worker one per process),
// binds the fatal-error path to it and hands it to every step, so nothing
// of a run lives at file scope and nothing needs resetting between runs.
// (What stays global are the workloads' parameter records, the test
// switches and support's GLOBALMINTICKS and ALIGN, which the timed passes
// and the memory blocks read.)
#pragma once

#include <string>

#include "harness/report.h"
#include "harness/run_options.h"
#include "record/run_record.h"
#include "record/run_result.h"

// Where the JSON record goes, and how writing it went.
struct RecordSink {
  std::string path;   // empty: no record asked for
  std::string error;  // the first failed write's reason; empty while all succeeded
};

struct RunSession {
  RunSettings settings;
  OutputFile output;
  RunResult result;
  // Gathered once at the start with the machine files the run reads (the
  // test hooks may point them elsewhere), so the record's machine block and
  // the warnings about the machine agree.
  RecordProvenance provenance;
  RecordSink record;
};
