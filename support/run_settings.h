// Run settings: single global values set to their defaults at start-up and
// changed only by command files, before the first test runs.
#pragma once

#include <cstdint>
#include <cstdio>

// A calibration pass must take more than this many ticks (compared unsigned).
extern std::int32_t min_pass_ticks;
// Copied into every parameter record's min_seconds.
extern std::uint32_t default_min_seconds;
extern int show_all_stats;
extern int custom_run;
// Blocks from mem_acquire are aligned to exactly this many bytes.
extern std::uint32_t alloc_alignment;
// COPIES: processes that run each test at once (0: one per CPU the process
// may use); PINCOPIES: nonzero pins copy k to the k-th of those CPUs.
extern std::int32_t copies_setting;
extern std::int32_t pin_copies;
// Nonzero once OUTFILE has opened output_file.
extern int echo_to_file;
extern std::FILE* output_file;

// The defaults of a fresh run.
void set_run_setting_defaults();
