// The one table of command-file keywords: the run's own keywords and every
// workload's, each row saying what it sets and what it accepts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/keyword.h"

// Settings of the run that only the harness reads.
extern std::string output_file_name;   // OUTFILE; empty: no output file
extern std::string record_file_name;   // JSONFILE / --json=; empty: no record
extern std::int32_t quiet_run;         // QUIET / --quiet: no progress, no warnings
extern std::int32_t validate_results;  // VALIDATE: each workload checks its output

// One row with what the command files wrote to it in this run.
struct KeywordEntry {
  KeywordRow row;
  bool written = false;
  std::int64_t written_value = 0;  // integers: as written, not yet cut to width
  std::string written_text;        // the value as written, leading blanks removed
};

// Every keyword, in the order of the listing: GLOBALMINTICKS, MINSECONDS,
// ALLSTATS, OUTFILE, CUSTOMRUN, then each test's switch and keywords in test
// order, then ALIGN and the keywords added since.
std::vector<KeywordEntry>& keyword_table();

// The row of an upper-case keyword, or null.
KeywordEntry* find_keyword(const std::string& name);

// Forgets what earlier command files wrote (start of a run).
void clear_written_keywords();

// Applies one value to its row: converts it by the row's kind, stores it,
// and remembers what was written for the range check.
void apply_keyword(KeywordEntry& entry, const char* value);

// Writes one line per refused setting (its keyword, the value as written and
// the accepted range). Returns the number refused.
int report_bad_settings();

// The effective value of a row, as text ("T"/"F" for flags).
std::string keyword_value_text(const KeywordEntry& entry);

// The --help listing: one line per keyword with its range, default and use.
void print_keyword_help();

// Copies default_min_seconds into every test's min_seconds.
void spread_min_seconds();
