// The fleet view: records of many machines grouped into siblings, each
// machine's speed per test against its group's median, and the slow ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "compare/common/record.h"

// The figures the view judges: the ten tests in run order, then the integer
// and the floating-point index.
inline constexpr std::size_t fleet_column_count = record_test_count + 2;

// The name of column `column`: a test's, "INTEGER INDEX" or
// "FLOATING-POINT INDEX".
const char* fleet_column_name(std::size_t column);

// Memory sizes within 5% of the group's first record count as the same:
// machines of one type report a total that moves by the kernel's and the
// firmware's reservations (well under 2%), while the smallest step between
// memory fits sold (e.g. 48 to 64 GiB) is 25%.
inline constexpr double fleet_memory_tolerance = 0.05;

// A machine is slow in a figure when its ratio to the group's median is
// below 1 - max(fleet_slow_floor, fleet_slow_k x the group's relative
// spread). The floor is compare's resolution (5%): one machine's own back
// to back runs move single tests by up to 4% (tests/compare/fixtures, base
// and again), so a smaller gap is within what one machine does to itself.
// k = 3.5 is the usual cut for a robust z-score: for normal noise a stable
// machine falls below it about twice in 10,000 figures, and the floor
// guards the groups whose spread is small.
inline constexpr double fleet_slow_floor = 0.05;
inline constexpr double fleet_slow_k = 3.5;
// The MAD times 1.4826 estimates the standard deviation of normal noise.
inline constexpr double fleet_mad_scale = 1.4826;
// A median of two says nothing about which one is off: smaller groups get
// their figures but no slow verdicts.
inline constexpr std::size_t fleet_smallest_group = 3;

// One machine as the view keeps it: what it needs of its record, not the
// record (a fleet of 10,000 keeps 10,000 of these).
struct FleetMachine {
  // The host name, else the file name without .json; a host name that
  // several records share gets " (file name)" after it.
  std::string name;
  std::string path;
  std::size_t group = 0;
  double value[fleet_column_count] = {};  // a test's mean or an index; 0: none
  bool has[fleet_column_count] = {};
  // The record gives a verdict on the figure: validation passed, stable,
  // no kept score from a disturbed run, enough ticks behind each score (an
  // index: every test of its group so).
  bool steady[fleet_column_count] = {};
  // The figure from the kept runs' time on a CPU (fleet_run_oncpu_score);
  // has_oncpu false when a kept run's record does not say.
  double oncpu[fleet_column_count] = {};
  bool has_oncpu[fleet_column_count] = {};
  // Why a figure below its threshold cannot be judged: validation failed,
  // too few ticks, unstable with no waiting to explain it, or disturbed
  // with no on-CPU figure. Null: it can be judged (steady, or disturbed
  // with an on-CPU figure to judge it by). A static string.
  const char* doubt[fleet_column_count] = {};
  // The share of the kept runs' wall time spent waiting for a CPU, over
  // every finished test; negative when the record does not say.
  double waiting = -1.0;
  // Machine id, host and start time: records that share them are copies of
  // one run. Empty when the record has neither machine id nor host.
  std::string identity;
  // The other paths the same record was read from, named once with a note.
  std::vector<std::string> copies;
};

// One figure of one group.
struct FleetStats {
  std::size_t count = 0;  // machines with the figure
  double median = 0.0;
  double spread = 0.0;     // MAD x fleet_mad_scale
  double relative = 0.0;   // spread / median
  double threshold = 0.0;  // max(floor, k x relative); 0 when the group is too small
};

struct FleetGroup {
  Record first;  // the record that opened the group, which the others match
  std::vector<std::size_t> machines;  // indexes into FleetView::machines
  FleetStats stats[fleet_column_count];
  FleetStats oncpu_stats[fleet_column_count];  // of the on-CPU figures
  bool judged = false;  // at least fleet_smallest_group machines
  // What sets the group apart from the others: each fact of its first
  // record (program, build, checks, settings, machine) whose value another
  // group's differs in, as "what value". Empty with a single group.
  std::vector<std::string> set_apart;
};

struct FleetSkip {
  std::string path;
  std::string reason;  // a message that starts with the path
};

// A machine below its group's threshold by wall time, with each figure that
// shows it. The same shape lists the slow, the busy and the unjudged.
struct FleetSlow {
  std::size_t machine = 0;
  struct Figure {
    std::size_t column;
    double ratio;               // wall-time figure over the group's median
    double oncpu_ratio = 0.0;   // on-CPU figure over its median; 0: not used
    const char* doubt = nullptr;  // unjudged: why (FleetMachine::doubt)
  };
  std::vector<Figure> figures;
  double lowest = 1.0;  // the lowest of the ratios
};

// A figure below the threshold by wall time is
// - busy when its on-CPU figure is within the threshold of the group's
//   on-CPU median: the machine waited, its CPU is not slow;
// - slow when the on-CPU figure is below it too, or when the figure is
//   steady and has no on-CPU figure;
// - unjudged, with its doubt, otherwise. None is dropped.
struct FleetView {
  std::vector<FleetMachine> machines;
  std::vector<FleetGroup> groups;
  std::vector<FleetSkip> skipped;
  std::vector<FleetSlow> slow;      // by group, then lowest ratio first
  std::vector<FleetSlow> busy;      // in the same order
  std::vector<FleetSlow> unjudged;  // in the same order
  // FleetMachine::identity to the machine's index, to spot copies.
  std::unordered_map<std::string, std::size_t> identities;
};

// Run `run` of `test` scored by its time on a CPU alone: what it would have
// scored with no waiting, stolen or stopped time. The run's own on-CPU score
// where the record keeps one (schema 5 on), else computed from the run's
// disturbance figures (score x wall / cpu, else score / (1 - disturbance));
// empty when they do not say. This is the one place that knows where the
// figure comes from.
std::optional<double> fleet_run_oncpu_score(const TestResult& test, std::size_t run);

// The record files the paths name: a file as it is, a directory's every
// "*.json" directly inside it (not its subdirectories), sorted by name. A
// path that is neither, or a directory that cannot be listed, goes to
// `skipped` with its reason.
std::vector<std::string> fleet_files(const std::vector<std::string>& paths,
                                     std::vector<FleetSkip>& skipped);

// Whether `record` is a sibling of the group whose first record is
// `first`: the same work (program, build, checks, settings, copies: what
// the two-record check calls like for like), the same CPU model and
// logical CPUs, and memory within fleet_memory_tolerance.
bool fleet_siblings(const Record& first, const Record& record);

// The view's summary of one record: its name, figures and their verdicts.
FleetMachine fleet_summary(const Record& record);

// Why a record is not shown: empty for a complete run, else a message that
// starts with the path and gives the run's status and message.
std::string fleet_skip_reason(const Record& record);

// Adds one record to the view: a run that did not complete is skipped with
// its status and message; a copy of a record already read (same machine id,
// host and start time) is noted on that machine, not added again; the
// record itself is not kept.
void fleet_add(FleetView& view, const Record& record);

// Reads and adds each file in turn; one that cannot be read is skipped with
// the reader's message, and the rest go on.
void fleet_load(FleetView& view, const std::vector<std::string>& files);

// Tells apart machines of the same name, then computes every group's
// figures, what sets each group apart, and the slow, busy and unjudged
// machines.
void fleet_finish(FleetView& view);

