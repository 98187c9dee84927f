// The run record: one model of the JSON record that quorvex writes and
// quorvex-compare reads. Its writer and its reader live in record/; the
// format facts they share are in record_format.h.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "record/build_info.h"
#include "record/machine_info.h"
#include "record/record_format.h"
#include "record/run_result.h"

// Where a run came from: the program and how it was built, and the machine.
struct RecordProvenance {
  std::string version;   // e.g. "2.0.0"
  std::string revision;  // short commit, maybe "-dirty"; empty when unknown
  BuildInfo build;
  MachineInfo machine;
};

struct RunRecord {
  int schema = record_schema_version;  // the version it was read as; the writer writes the newest
  RecordProvenance provenance;
  // settings.repeat was there (schema 2, not null). A record written from a
  // live run always has it.
  bool has_repeat = true;
  RunResult result;
};

// The provenance of this process: gathered on the first call, reused after.
const RecordProvenance& live_provenance();

// Reads a record from JSON text by every rule of the published schema, so
// later code can trust the model. Kept scores are tied to the first run not
// yet taken with the same score (the record lists kept scores, not runs),
// -1 for a kept score no run has. Whether a setting changes the work comes
// from the record (schema 5 on), else from record_setting_changes_work. On
// failure returns false and sets `error`
// to one sentence naming the field at fault (without the file name).
bool record_parse(std::string_view text, RunRecord& record, std::string& error);

// Reads the record file at `path`. On failure returns false and sets `error`
// to a message that starts with the path.
bool record_read_file(const std::string& path, RunRecord& record, std::string& error);

// The same from a file already open (closed here, whatever the outcome);
// `path` names it in messages. For callers that check what they opened
// before reading it.
bool record_read_stream(std::FILE* file, const std::string& path, RunRecord& record,
                        std::string& error);
