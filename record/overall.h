// The two overall indexes of a run with their 95% intervals, propagated from
// the finished tests' own intervals on the logarithmic scale. Computed once
// per finished test by the driver and kept on the run result.
#pragma once

#include <optional>
#include <vector>

#include "record/run_result.h"

// The exponents of the text report's geometric means, as written there: the
// decimal constants, not 1/7 and 1/3, so the indexes stay comparable with
// every earlier report.
inline constexpr double overall_integer_exponent = 0.142857;
inline constexpr double overall_float_exponent = 0.33333;

struct OverallIndex {
  double index;  // G = (product of the tests' indexes) ^ w
  double low;    // G * exp(-H)
  double high;   // G * exp(H)
};

// The group's index over its enabled, finished tests, in run order, and its
// interval: H = w * sqrt(sum (half_width / mean)^2), since half_width / mean
// is the half-width of ln(index) (delta method). Nothing when no test of the
// group finished; index, low and high 0 when a finished test's mean is 0.
std::optional<OverallIndex> overall_index(const std::vector<TestResult>& tests,
                                          bool float_group);

// The group's overall as the run result keeps it: present only where the
// report shows the overall section (run.overall_in_report) and every
// enabled test of the group finished, so a partial run (CUSTOMRUN, or a run
// still going or ended early) never offers an index for ranking.
GroupOverall group_overall(const RunResult& run, bool float_group);

// Both groups' overall, stored on the run result.
void update_overall(RunResult* run);
