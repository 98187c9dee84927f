// The one table of command-file keywords: the run's own keywords and every
// workload's, each row saying what it sets and what it accepts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "harness/run_options.h"
#include "support/keyword.h"

// One row of the table. A row of the run's own settings finds its field
// in the RunSettings it is given (in_settings); every other row (a test's
// switch, a workload's parameter, support's GLOBALMINTICKS and ALIGN) keeps
// its field in row.field. What a run wrote to a row lives in its settings,
// not here: the table is the same for every run.
struct KeywordEntry {
  KeywordRow row;
  SettingField (*in_settings)(RunSettings& settings) = nullptr;
  // Runs after the field is written (MINSECONDS spreads its value, say).
  void (*after)(const RunSettings& settings) = nullptr;
};

// Every keyword, in the order of the listing: GLOBALMINTICKS, MINSECONDS,
// ALLSTATS, OUTFILE, CUSTOMRUN, then each test's switch and keywords in test
// order, then ALIGN and the keywords added since.
const std::vector<KeywordEntry>& keyword_table();

// The row of an upper-case keyword, or null.
const KeywordEntry* find_keyword(const std::string& name);

// The field the row writes: inside `settings` for the run's own rows.
SettingField keyword_field(const KeywordEntry& entry, RunSettings& settings);

// The start of a run: every row that has a default gets it (its `after`
// runs too, so MINSECONDS spreads and CUSTOMRUN switches the tests), in
// table order, and settings.written is one empty entry per row.
void set_keyword_defaults(RunSettings& settings);

// Applies one value to its row: converts it by the row's kind, stores it,
// and remembers in settings.written what was written for the range check.
void apply_keyword(RunSettings& settings, const KeywordEntry& entry, const char* value);

// Writes one line per refused setting (its keyword, the value as written and
// the accepted range). Returns the number refused.
int report_bad_settings(const RunSettings& settings);

// The default the listing shows: the row's default value as text ("T"/"F"
// for flags, "(none)" for a file name), else its default_text.
std::string keyword_default_text(const KeywordRow& row);

// The effective value of a row in this run, as text ("T"/"F" for flags).
std::string keyword_value_text(const KeywordEntry& entry, const RunSettings& settings);

// The --help listing: one line per keyword with its range, default and use.
void print_keyword_help();

// Copies settings.min_seconds into every test's min_seconds.
void spread_min_seconds(const RunSettings& settings);
