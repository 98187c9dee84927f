// Showing a paired comparison: the comparability check of the two builds,
// the table (terminal text and CSV), the paired JSON record and the page.
// Every view reads the one PairedResult; none recomputes a statistic.
#pragma once

#include <string>
#include <vector>

#include "compare/paired/paired_run.h"
#include "compare/common/render.h"

// The paired record's schema version (docs/paired.schema.json).
inline constexpr int paired_record_schema = 5;

// The comparability check of the builds, from their hello replies, through
// the check two-record comparisons use.
Comparability paired_check(const PairedResult& result);

// The builds, one row each: name, path, version, build.
TextTable paired_builds_table(const PairedResult& result);

// One row per test (TEST, A MEAN, B MEAN, B/A, LOW, HIGH, BLOCKS, REPEATED,
// VERDICT), then the overall rows of the groups that have tests.
TextTable paired_table(const PairedResult& result);

// The rows the page's ratio chart shows, tests then overall rows.
std::vector<PairRow> paired_chart_rows(const PairedResult& result);

// Lines under the table: the interval's level, and why the run stopped.
std::vector<std::string> paired_notes(const PairedResult& result);

// The paired record as JSON text (ends with a line end). `command_files`
// are the files both workers were given.
std::string paired_json(const PairedResult& result,
                        const std::vector<std::string>& command_files);

// The page: the builds, the check, the table, the notes and the chart.
HtmlPage paired_page(const PairedResult& result);
