// The JSON record's format facts, defined once for its writer and its
// reader: the schema versions, the texts of statuses, validation states,
// groups and signals, the ten tests' shapes and the settings every record
// lists. docs/record.schema.json publishes the same rules.
#pragma once

#include <cstddef>
#include <string>

#include "record/run_result.h"

// The version written, and the oldest one still read: version 1 records lack
// the fields added in 2 (tests' ticks, signal, settings.repeat, a null exit
// status while a run goes on, the status "interrupted"); versions 1 and 2
// lack those added in 3 (tests' disturbance and time, up to 20 runs per
// test); versions 1 to 3 lack the machine's host and machine_id, added in 4;
// versions 1 to 4 lack the tests' oncpu_seconds and oncpu_score and
// settings.changes_work, added in 5.
inline constexpr int record_schema_version = 5;
inline constexpr int record_schema_oldest = 1;

// The largest figure a record may hold: no score, rate or time of a real run
// comes near it, and it keeps every formatted number within 19 characters.
inline constexpr double record_largest_figure = 1e15;

const char* record_status_name(RunStatus status);  // "complete", ...
const char* record_validation_name(ValidationState state);  // "passed", ...
const char* record_group_name(bool is_float);      // "integer" or "float"
// "SIGINT" or "SIGTERM"; null for any other signal (and for 0).
const char* record_signal_name(int signal_number);

// The ten tests in run order, the group of each and the names of its sizes
// (nullptr when a test has one size), as the record's "sizes" keys.
struct RecordTestShape {
  const char* name;
  bool is_float;
  const char* sizes[2];
};
extern const RecordTestShape record_test_shapes[];
inline constexpr std::size_t record_test_count = 10;

// The keys of a test's "time" object, in the record's order, with the
// TimeSplit figure each holds.
struct RecordTimePart {
  const char* key;
  double TimeSplit::*seconds;
};
inline constexpr RecordTimePart record_time_parts[] = {
    {"wall", &TimeSplit::wall},         {"calibration", &TimeSplit::calibration},
    {"setup", &TimeSplit::setup},       {"timed", &TimeSplit::timed},
    {"validation", &TimeSplit::validation}, {"probe", &TimeSplit::probe}};

// The settings every record lists under settings.keywords.
extern const char* const record_required_keywords[];
extern const std::size_t record_required_keyword_count;

// Whether a setting changes the work measured, for records that do not say
// (before schema 5): false only for the settings that change where results
// go or how they are shown, as the keyword rows marked them when schema 5
// came; true for any other name.
bool record_setting_changes_work(const std::string& keyword);
