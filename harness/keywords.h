// The one table of command-file keywords: the run's own keywords and every
// workload's, each row saying what it sets and what it accepts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/keyword.h"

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

// The start of a run: every row that has a default gets it (its `after`
// runs too, so MINSECONDS spreads and CUSTOMRUN switches the tests), in
// table order, and what earlier command files wrote is forgotten.
void set_keyword_defaults();

// Applies one value to its row: converts it by the row's kind, stores it,
// and remembers what was written for the range check.
void apply_keyword(KeywordEntry& entry, const char* value);

// Writes one line per refused setting (its keyword, the value as written and
// the accepted range). Returns the number refused.
int report_bad_settings();

// The default the listing shows: the row's default value as text ("T"/"F"
// for flags, "(none)" for a file name), else its default_text.
std::string keyword_default_text(const KeywordRow& row);

// The effective value of a row, as text ("T"/"F" for flags).
std::string keyword_value_text(const KeywordEntry& entry);

// The --help listing: one line per keyword with its range, default and use.
void print_keyword_help();

// Copies default_min_seconds into every test's min_seconds.
void spread_min_seconds();
