// The run settings that support/ and the workloads read. Each has a keyword
// row (harness/keywords.cpp) that holds its default; set_run_defaults writes
// the defaults before a run, command files change them before the first
// test runs. Before set_run_defaults they read 0.
#pragma once

#include <cstdint>

// GLOBALMINTICKS: a calibration pass must take more than this many ticks
// (compared unsigned).
extern std::int32_t min_pass_ticks;
// ALIGN: blocks from mem_acquire are aligned to exactly this many bytes.
extern std::uint32_t alloc_alignment;
