// The run settings that support/ and the workloads read. Each has a keyword
// row (harness/keywords.cpp) that holds its default; set_run_defaults writes
// the defaults before a run, command files change them before the first
// test runs. Programs that never read a command file (the micro-benchmarks,
// the check-values tool) run with the same defaults: the variables start at
// the constants below, which the rows also give as their defaults.
#pragma once

#include <cstdint>

// GLOBALMINTICKS: a calibration pass must take more than this many ticks
// (compared unsigned).
inline constexpr std::int32_t min_pass_ticks_default = 60;
extern std::int32_t min_pass_ticks;
// ALIGN: blocks from mem_acquire are aligned to exactly this many bytes.
inline constexpr std::uint32_t alloc_alignment_default = 8;
extern std::uint32_t alloc_alignment;
