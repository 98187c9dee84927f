// The run settings that only the harness reads. Each has a keyword row
// (harness/keywords.cpp) that holds its default; set_run_defaults writes
// the defaults, then command files and long options change them before
// the banner.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// MINSECONDS: copied into every test's min_seconds.
extern std::uint32_t default_min_seconds;
extern std::int32_t show_all_stats;  // ALLSTATS
extern std::int32_t custom_run;      // CUSTOMRUN
// COPIES: processes that run each test at once (0: one per CPU the process
// may use); PINCOPIES: nonzero pins copy k to the k-th of those CPUs.
extern std::int32_t copies_setting;
extern std::int32_t pin_copies;
extern std::string output_file_name;   // OUTFILE; empty: no output file
extern std::string record_file_name;   // JSONFILE / --json: empty: no record
extern std::int32_t quiet_run;         // QUIET / --quiet: no progress, no warnings
extern std::int32_t validate_results;  // VALIDATE: each workload checks its output
// RERUNDISTURBED: runs a test may add in place of disturbed ones (0: none).
extern std::int32_t rerun_disturbed;
// RECORDHOST / --anonymous: zero leaves the host name and machine id out
// of the record (null), for records that will be published.
extern std::int32_t record_host;

// Not settings: the output file while it is open (open_output_file).
// echo_to_file is nonzero once OUTFILE has opened output_file.
extern int echo_to_file;
extern std::FILE* output_file;
