// The overall indexes and their intervals.
#include "record/overall.h"

#include <cmath>

// Combines a group's per-test indexes into a geometric mean with an interval, in one pass that
// multiplies the indexes and sums the squared relative half-widths. The interval is symmetric only
// on the logarithmic scale: with w = 0.33333, three tests at 3% each give H = 0.0173, so an index
// of 10 spans about 9.83 to 10.17. group_overall decides whether a run may show the result, and
// update_overall stores it for both groups.
std::optional<OverallIndex> overall_index(const std::vector<TestResult>& tests,
                                          bool float_group) {
  const double exponent = float_group ? overall_float_exponent : overall_integer_exponent;
  // The product is formed in run order from each test's own index.
  double product = 1.0;
  double relative_squares = 0.0;
  bool any = false;
  bool zero = false;
  for (const TestResult& test : tests) {
    if (!test.enabled || !test.finished || test.is_float != float_group) continue;
    any = true;
    product *= test.index;
    const ConfidenceSummary& summary = test.confidence;
    if (summary.mean > 0.0) {
      const double relative = summary.half_width / summary.mean;
      relative_squares += relative * relative;
    } else {
      // Without a positive mean there is no relative half-width to add, so a single such test
      // turns all three figures to 0.
      zero = true;
    }
  }
  if (!any) return std::nullopt;
  if (zero) return OverallIndex{0.0, 0.0, 0.0};
  const double index = std::pow(product, exponent);
  const double log_half_width = exponent * std::sqrt(relative_squares);
  return OverallIndex{index, index * std::exp(-log_half_width),
                      index * std::exp(log_half_width)};
}

GroupOverall group_overall(const RunResult& run, bool float_group) {
  if (!run.overall_in_report) return {};
  for (const TestResult& test : run.tests) {
    // Disabled tests do not block the group here; if none is enabled, overall_index returns
    // nothing below.
    if (test.is_float == float_group && test.enabled && !test.finished) return {};
  }
  const std::optional<OverallIndex> overall = overall_index(run.tests, float_group);
  if (!overall) return {};
  return {true, overall->index, overall->low, overall->high};
}

void update_overall(RunResult* run) {
  run->integer_overall = group_overall(*run, false);
  run->float_overall = group_overall(*run, true);
}
