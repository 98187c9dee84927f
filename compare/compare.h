// Comparing run records: the ratio of two runs' speeds with its 95% interval
// and verdict, the comparability check, and the table of many records.
#pragma once

#include <string>
#include <vector>

#include "compare/record.h"

enum class Verdict { faster, slower, same, unstable, undefined };

// B's speed over A's with its 95% interval; defined is false when A or B
// has no speed to divide by (a mean or index of 0).
struct RatioInterval {
  bool defined = false;
  double ratio = 0.0;
  double low = 0.0;
  double high = 0.0;
};

// The two-sided 95% quantile of Student's t with `df` degrees of freedom
// (df >= 1; fractional df round down, which widens the interval).
double compare_t975(double df);

// The interval of mean_b / mean_a from the raw scores of both runs.
RatioInterval compare_scores(const std::vector<double>& scores_a, double mean_a,
                             const std::vector<double>& scores_b, double mean_b);

// The interval of the ratio of two overall indexes from their own intervals.
RatioInterval compare_overall(const RecordOverall& a, const RecordOverall& b);

// Ratios are shown to two decimals, and "same" means the interval holds 1.00
// as shown: it reaches into [0.995, 1.005]. Smaller differences are below
// what a score resolves (1/100 s ticks over a few seconds of timed work).
inline constexpr double compare_same_band = 0.005;

// Two default runs of one build, back to back on one quiet machine, moved
// single tests by up to 4% with intervals that excluded 1: the machine's
// speed drifts in phases longer than a run, which no run's own scores show.
// The confidence rule itself only promises each mean to within 5%, so a
// ratio within 5% of 1.00 is "same" even when its interval excludes 1.
inline constexpr double compare_resolution = 0.05;

// faster / slower / same from the interval and the resolution; unstable
// wins over all three.
Verdict compare_verdict(const RatioInterval& interval, bool unstable);

const char* compare_verdict_name(Verdict verdict);

struct PairRow {
  std::string name;  // test name, or "INTEGER INDEX" / "FLOATING-POINT INDEX"
  bool overall = false;
  double value_a = 0.0;  // the test's mean, or the overall index
  double value_b = 0.0;
  RatioInterval interval;
  Verdict verdict = Verdict::undefined;
};

// One row per test both records finished, in A's order, then one row per
// overall index both records have; its ratio is left undefined when the
// records finished different tests of the group.
std::vector<PairRow> compare_pair(const Record& a, const Record& b);

// The typical speed of the stability probe in a record: the median of every
// test's probe rates; 0 when the record has none.
double compare_probe_rate(const Record& record);

// Differences between a record and the baseline it is compared with.
struct Comparability {
  std::vector<std::string> differences;  // one line each, most telling first
  bool same_work = true;     // same program, build, settings, training set, copies
  bool same_machine = true;  // same cpu_model and logical_cpus
  bool validation_failed = false;
  bool host_speed_changed = false;  // same machine, probe rates more than 10% apart
  std::string summary;              // the plain sentence about the comparison as a whole
  std::string host_speed;           // the probe-speed sentence, when host_speed_changed
};

// `base_name` and `other_name` are the names the lines use for the records
// ("A" and "B", or their labels).
Comparability compare_check(const Record& base, const Record& other,
                            const std::string& base_name, const std::string& other_name);

// Whether both records finished the same tests of a group: only then do
// their overall indexes (products over the tests run) compare.
bool compare_same_group(const Record& a, const Record& b, bool is_float);

// Names of the tests finished in both records.
std::vector<std::string> compare_common_tests(const Record& a, const Record& b);

// The records-by-tests table of a fleet: row order sorted by integer index,
// highest first (records without one last, in input order).
struct FleetTable {
  std::vector<std::string> tests;  // every test finished in some record, in run order
  std::vector<std::size_t> order;  // record indexes, row by row
};

FleetTable compare_fleet(const std::vector<Record>& records);
