// Comparing run records: the ratio of two runs' speeds with its 95% interval
// and verdict, the comparability check, and the table of many records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compare/common/record.h"

// invalid: a self-validation failed in either record. unresolved: a score
// came from fewer clock ticks than score_tick_floor. unstable: the speed was
// not stable in a run, a kept score came from a disturbed run, or the host's
// speed moved by as much as the ratio.
enum class Verdict { faster, slower, same, unstable, invalid, unresolved, undefined };

// B's speed over A's with its 95% interval; defined is false when A or B
// has no speed to divide by (a mean or index of 0).
struct RatioInterval {
  bool defined = false;
  double ratio = 0.0;
  double low = 0.0;
  double high = 0.0;
};

// The median of `values` (reordered); 0 for none.
double compare_median(std::vector<double>& values);

// The two-sided 95% quantile of Student's t with `df` degrees of freedom
// (df >= 1; fractional df round down, which widens the interval).
double compare_t975(double df);

// The interval of mean_b / mean_a from the raw scores of both runs. A
// non-negative `fewest_ticks` is the fewest clock ticks behind any of that
// run's scores: its mean's relative standard error is then taken as at
// least 1/ticks (at least 1/1 for 0), the clock's own resolution.
RatioInterval compare_scores(const std::vector<double>& scores_a, double mean_a,
                             const std::vector<double>& scores_b, double mean_b,
                             std::int64_t fewest_ticks_a = -1,
                             std::int64_t fewest_ticks_b = -1);

// The interval of the ratio of two overall indexes from their own intervals.
RatioInterval compare_overall(const GroupOverall& a, const GroupOverall& b);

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

// What else decides a row's verdict, for each record.
struct RowDoubts {
  bool failed_a = false, failed_b = false;      // self-validation failed
  bool unsteady_a = false, unsteady_b = false;  // stable=false
  // A kept score came from a run the kernel saw disturbed (waiting for a
  // CPU, stolen by the host, or stopped).
  bool disturbed_a = false, disturbed_b = false;
  // The fewest ticks behind a score, -1 where the record does not say.
  std::int64_t fewest_ticks_a = -1, fewest_ticks_b = -1;
};

// The doubts about test `a` of one record and test `b` of another (pass one
// test twice for a record alone): validation failed, stable=false, a kept
// score from a disturbed run, the fewest ticks behind a score.
RowDoubts compare_test_doubts(const TestResult& a, const TestResult& b);

// Whether either record has a score from fewer ticks than score_tick_floor.
bool compare_below_tick_floor(const RowDoubts& doubts);

// Whether a ratio lies within the host's own speed change: `host_speed` is
// the probe's B/A rate (1 when the host did not change speed).
bool compare_within_host_speed(double ratio, double host_speed);

// The full verdict of a row: invalid, then unstable (stable=false), then
// unresolved, then compare_verdict; a faster or slower within the host's
// speed change becomes unstable.
Verdict compare_row_verdict(const RatioInterval& interval, const RowDoubts& doubts,
                            double host_speed);

const char* compare_verdict_name(Verdict verdict);

struct PairRow {
  std::string name;  // test name, or "INTEGER INDEX" / "FLOATING-POINT INDEX"
  bool overall = false;
  bool has_a = true;  // false for an overall index the record does not have
  bool has_b = true;
  double value_a = 0.0;  // the test's mean, or the overall index
  double value_b = 0.0;
  RatioInterval interval;
  RowDoubts doubts;  // an overall row: gathered over the group's tests
  bool host_unstable = false;  // made unstable by the host's speed change
  Verdict verdict = Verdict::undefined;
};

// One row per test both records finished, in A's order, then one row per
// overall index either record has. An overall ratio is left undefined when
// one record has no index or the records finished different tests of the
// group. `host_speed` is Comparability::host_speed_ratio.
std::vector<PairRow> compare_pair(const Record& a, const Record& b,
                                  double host_speed = 1.0);

// Note lines for the table: one per kind of verdict that needs its reason
// said (invalid, unresolved, unstable), naming the tests.
std::vector<std::string> compare_pair_notes(const std::vector<PairRow>& rows,
                                            double host_speed);

// The typical speed of the stability probe in a record: the median of every
// test's probe rates; 0 when the record has none.
double compare_probe_rate(const Record& record);

// Differences between a record and the baseline it is compared with.
struct Comparability {
  std::vector<std::string> differences;  // one line each, most telling first
  bool same_work = true;     // same program, build, settings, training set, copies
  bool same_program = true;  // version and source revision
  // Compiler, its version, build type, flags, architecture and features.
  bool same_build = true;
  bool same_checks = true;    // assertions and sanitizers, which add timed work
  bool same_settings = true;  // settings, training set, copies
  bool same_machine = true;   // same cpu_model and logical_cpus
  bool validation_failed = false;
  bool host_speed_changed = false;  // same machine, probe rates more than 10% apart
  double host_speed_ratio = 1.0;    // B/A probe rate when host_speed_changed
  std::string kind;     // what is compared, e.g. "the same program and work from
                        // two builds on the same machine"
  std::string summary;  // the plain sentence about the comparison as a whole
  std::string host_speed;  // the probe-speed sentence, when host_speed_changed
};

// One side of the check in parts: the program (version, revision), its
// build, the machine it ran on, and, from a record, the work it was given
// and its runs. A worker's hello gives the first three; `record` is null
// then, and the work (the same command files for both, checked by their
// identities and sizes) and the runs are not compared.
struct CheckSide {
  std::string name;  // what the lines call it: "A", "B" or a record's label
  std::string version, revision;
  BuildInfo build;
  MachineInfo machine;
  const Record* record = nullptr;
};

CheckSide compare_record_side(const Record& record, const std::string& name);

// The differences of `other` from `base`, part by part.
Comparability compare_check_sides(const CheckSide& base, const CheckSide& other);

// Both records whole: `base_name` and `other_name` are the names the lines
// use for them ("A" and "B", or their labels).
Comparability compare_check(const Record& base, const Record& other,
                            const std::string& base_name, const std::string& other_name);

// Whether both records finished the same tests of a group: only then do
// their overall indexes (products over the tests run) compare.
bool compare_same_group(const Record& a, const Record& b, bool is_float);

// Whether the record finished every test of a group: only then is its
// overall index one that ranks beside a full run's.
bool compare_full_group(const Record& record, bool is_float);

// Names of the tests finished in both records.
std::vector<std::string> compare_common_tests(const Record& a, const Record& b);

// Labels each record once, in the order given: the file name without
// .json; a name shared by several records becomes their path when that
// tells them apart, and a label still shared gets " #2", " #3", ... on its
// second, third, ... record.
void compare_unique_labels(std::vector<Record>& records);

// The records-by-tests table of many records: row order sorted by integer index,
// highest first; records without an index over every integer test come
// last, in input order.
struct IndexTable {
  std::vector<std::string> tests;  // every test finished in some record, in run order
  std::vector<std::size_t> order;  // record indexes, row by row
};

IndexTable compare_index_table(const std::vector<Record>& records);
