// Conditions that are likely to distort a measurement, found before the
// banner: each becomes one warning on standard error and in the record.
#pragma once

#include <string>
#include <vector>

// The warnings for this machine and build, in a fixed order. Paths that the
// checks read can be replaced in tests through environment variables:
// QUORVEX_TEST_GOVERNOR_FILE, QUORVEX_TEST_LOADAVG_FILE,
// QUORVEX_TEST_STATUS_FILE.
std::vector<std::string> measurement_conditions(int logical_cpus);
