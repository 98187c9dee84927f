// The run settings that only the harness reads, one struct a run owns (its
// session holds it). Each has a keyword row (harness/keywords.cpp) that
// holds its default; set_run_defaults writes the defaults, then command
// files and long options change them before the banner. The zeros below
// are not defaults, only a defined state before set_run_defaults: the rows
// are the one place a default lives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the command files and long options wrote to one keyword row.
struct KeywordWritten {
  bool written = false;
  std::int64_t value = 0;  // integers: as written, not yet cut to width
  std::string text;        // the value as written, leading blanks removed
};

struct RunSettings {
  std::uint32_t min_seconds = 0;    // MINSECONDS: copied into every test's min_seconds
  std::int32_t show_all_stats = 0;  // ALLSTATS
  std::int32_t custom_run = 0;      // CUSTOMRUN
  // COPIES: processes that run each test at once (0: one per CPU the
  // process may use); PINCOPIES: nonzero pins copy k to the k-th of those CPUs.
  std::int32_t copies = 0;
  std::int32_t pin_copies = 0;
  std::string output_file_name;       // OUTFILE; empty: no output file
  std::string record_file_name;       // JSONFILE / --json: empty: no record
  std::int32_t quiet_run = 0;         // QUIET / --quiet: no progress, no warnings
  std::int32_t validate_results = 0;  // VALIDATE: each workload checks its output
  // RERUNDISTURBED: runs a test may add in place of disturbed ones (0: none).
  std::int32_t rerun_disturbed = 0;
  // RECORDHOST / --anonymous: zero leaves the host name and machine id out
  // of the record (null), for records that will be published.
  std::int32_t record_host = 0;
  // One per keyword row, in table order (every row's, the workloads' too):
  // what this run's command files wrote, for the range check.
  std::vector<KeywordWritten> written;
};
