// The test table: the ten workloads in their fixed order of execution, and
// which of them run.
#pragma once

#include <cstdint>

#include "workloads/workload.h"

inline constexpr int test_count = 10;

// Each workload's own description, in run and report order.
extern const Workload* const test_table[test_count];
// Nonzero: the test runs. Set by the defaults and the command files.
extern std::int32_t tests_enabled[test_count];

bool is_float_test(int index);

// Every workload's record to its start-of-run state (workload_set_defaults);
// min_seconds is left to spread_min_seconds.
void set_record_defaults();
