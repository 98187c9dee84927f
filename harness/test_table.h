// The test table: name, reference rate, runner, enabled flag and parameter
// record of each of the ten tests, in the fixed order of execution.
#pragma once

#include <cstdint>

inline constexpr int test_count = 10;

using TestRunner = void (*)();

extern const char* const test_names[test_count];
// Iterations per second of the reference machine; index = score / rate.
extern const double baseline_rates[test_count];
extern TestRunner test_runners[test_count];
extern std::int32_t tests_enabled[test_count];

// The fields every parameter record begins with, and its score.
struct TestRecordFields {
  std::int32_t* calibrated;
  std::uint32_t* min_seconds;
  double* iterations_per_sec;
};
extern const TestRecordFields test_records[test_count];

// Tests 4, 8 and 9 form the floating-point group, the others the integer one.
bool is_float_test(int index);
