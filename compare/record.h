// A run record as quorvex-compare reads it: the JSON record of one run,
// checked field by field and turned into plain structs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The record schemas this reader understands: 1, and 2, which adds each
// score's ticks, the run's signal, a null exit status while a run goes on,
// and the settings that repeat the run.
inline constexpr int record_oldest_schema = 1;
inline constexpr int record_newest_schema = 2;

// The largest figure a record may hold: no score, rate or time of a real run
// comes near it, and it keeps every formatted number within 19 characters.
inline constexpr double record_largest_figure = 1e15;

// A text field the record may give as null.
struct OptionalText {
  bool present = false;
  std::string text;
  bool operator==(const OptionalText&) const = default;
};

struct RecordTest {
  std::string name;
  bool is_float = false;
  bool enabled = false;
  bool finished = false;
  std::vector<double> scores;  // every score of the run, in order
  // Schema 2: the clock ticks behind each score (one per score); empty in
  // schema 1, where the record does not say.
  std::vector<std::int64_t> ticks;
  // The next four hold numbers only when the test finished.
  double mean = 0.0;
  double half_width = 0.0;
  double baseline_rate = 0.0;
  double index = 0.0;
  std::string validation;  // "passed", "failed" or "not_run"
  OptionalText validation_detail;
  std::vector<double> probe_rates;
  bool stable = true;
};

// One group's overall index and its 95% interval, as the record gives them.
struct RecordOverall {
  bool present = false;
  double index = 0.0;
  double low = 0.0;
  double high = 0.0;
};

struct RecordKeyword {
  std::string keyword;
  std::string value;
};

struct Record {
  int schema = record_newest_schema;
  std::string label;  // short name for tables: the file name without .json
  std::string path;
  std::string version;
  OptionalText revision;
  std::string compiler;
  std::string compiler_version;
  std::string build_type;
  std::string flags;
  std::string architecture;
  std::vector<std::string> features;
  bool assertions = false;
  bool sanitizers = false;
  OptionalText cpu_model;
  std::int64_t logical_cpus = 0;
  std::int64_t memory_bytes = 0;
  std::string os;
  OptionalText governor;
  std::vector<RecordKeyword> keywords;  // sorted by keyword
  // Schema 2: the settings that repeat this run's work, in the record's
  // order; has_repeat is false in schema 1 or when the record gives null.
  bool has_repeat = false;
  std::vector<RecordKeyword> repeat;
  std::string training_source;
  OptionalText training_path;
  OptionalText training_sha256;
  std::int64_t copies = 1;
  std::vector<std::string> warnings;
  std::vector<RecordTest> tests;
  RecordOverall integer_overall;
  RecordOverall float_overall;
  OptionalText start_time;
  OptionalText end_time;
  // "complete", "aborted", "incomplete" or (schema 2) "interrupted".
  std::string status;
  OptionalText message;
  OptionalText signal;  // schema 2: "SIGINT" or "SIGTERM" when interrupted
  bool has_exit_status = false;  // false while the run was still going
  int exit_status = 0;
};

// Reads a record from JSON text. On failure returns false and sets `error`
// to one sentence naming the field at fault (without the file name).
bool record_parse(std::string_view text, Record& record, std::string& error);

// Reads the record file at `path` and labels it. On failure returns false and
// sets `error` to a message that starts with the path.
bool record_load(const std::string& path, Record& record, std::string& error);

// The file name of `path` without its directory and a trailing ".json".
std::string record_label(const std::string& path);

// The finished test called `name`, or nullptr.
const RecordTest* record_find_test(const Record& record, const std::string& name);

// The fewest ticks behind any score of `test`; -1 when the record does not
// say (schema 1) or the test has no score.
std::int64_t record_fewest_ticks(const RecordTest& test);
