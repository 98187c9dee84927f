// A run record as quorvex-compare holds it: the record model of record/
// (read by its reader) with the short label and the path tables show.
#pragma once

#include <cstdint>
#include <string>

#include "record/record_format.h"
#include "record/run_record.h"

struct Record : RunRecord {
  std::string label;  // short name for tables: the file name without .json
  std::string path;
};

// Reads the record file at `path` and labels it. On failure returns false and
// sets `error` to a message that starts with the path. Each setting's
// changes_work is the record's own (record_setting_changes_work for records
// that do not say).
bool record_load(const std::string& path, Record& record, std::string& error);

// The file name of `path` without its directory and a trailing ".json".
std::string record_label(const std::string& path);

// The finished test called `name`, or nullptr.
const TestResult* record_find_test(const Record& record, const std::string& name);

// The fewest ticks behind any score of `test`; -1 when the record does not
// say (schema 1) or the test has no score.
std::int64_t record_fewest_ticks(const TestResult& test);
