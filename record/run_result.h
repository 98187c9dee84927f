// The result of one run: every figure the text report, the JSON record and
// the compare tool show comes from here. The driver fills it as the run goes
// on; nothing reads globals or recomputes a statistic after the fact.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The fewest clock ticks (1/100 s) a score may come from and still count as
// measured: a score from n ticks is uncertain by up to one tick, 1/n of
// itself, from the clock alone. 100 ticks keep that within 1%, a fifth of the
// 5% to which the confidence rule promises a mean; a default run's scores
// come from 500 ticks or more. A test with a score below this floor is
// warned about and gets no faster/slower verdict.
inline constexpr std::int64_t score_tick_floor = 100;

// One size a test ran with, under the name of its record field.
struct SizeValue {
  std::string name;  // e.g. "array_count", "array_length"
  std::int64_t value;
  bool operator==(const SizeValue&) const = default;
};

// One setting's effective value after the command files, as text.
struct SettingValue {
  std::string keyword;  // e.g. "MINSECONDS"
  std::string value;    // e.g. "5"
  // The keyword changes the work measured, not only where the results go or
  // how they are shown (its row's output_only is false).
  bool changes_work = true;
  bool operator==(const SettingValue&) const = default;
};

enum class ValidationState { not_run, passed, failed };

// The confidence loop keeps five scores and takes at most ten.
inline constexpr int confidence_samples = 5;
inline constexpr int confidence_max_runs = 10;

// RERUNDISTURBED's largest value: the most runs a test may add in place of
// disturbed ones, so a test makes at most confidence_most_runs runs.
inline constexpr int rerun_disturbed_max = 10;
inline constexpr int confidence_most_runs = confidence_max_runs + rerun_disturbed_max;

// What the kernel says about one run (one score), measured around it,
// outside the timed passes. Times are seconds; an empty figure is one the
// system does not give. With copies, the most disturbed copy's figures.
struct RunDisturbance {
  double wall = 0.0;
  std::optional<double> cpu;    // on a CPU
  std::optional<double> wait;   // runnable, waiting for a CPU
  std::optional<double> steal;  // taken by the host (its share per CPU)
  std::optional<double> stopped;  // not runnable: wall - cpu - wait, not below 0
  std::optional<std::int64_t> involuntary_switches;
  std::optional<std::int64_t> migrations;  // moves to another CPU
  // (wait + steal + stopped) / wall; empty when cpu or wait is.
  std::optional<double> disturbance;
  bool disturbed = false;  // disturbance at or above the harness's threshold
  bool operator==(const RunDisturbance&) const = default;
};

// What one test's confidence loop produced, stored whole: the report and the
// record format these figures, they never recompute them.
struct ConfidenceSummary {
  std::vector<double> scores;  // every score, in order; its size is the run count
  // The 0-based run of each kept score, in the loop's slot order.
  int kept_runs[confidence_samples] = {0, 0, 0, 0, 0};
  double mean = 0.0;        // of the kept scores
  double deviation = 0.0;   // the report's "Standard Deviation" (of the mean)
  double half_width = 0.0;  // 95% confidence half-width of the mean
  bool settled = false;     // the 5% rule was met within ten counted runs
  bool operator==(const ConfidenceSummary&) const = default;
};

// The k-th kept score; 0.0 when its run is not among the scores.
double kept_score(const ConfidenceSummary& summary, int k);

// Where a test's wall seconds went, each part in wall seconds. wall runs
// from the test's start to the end of its self-validation; the parts need
// not add up to it (the rest is the harness's own: progress line, report).
// With copies, timed and setup are this process's only (its calibration
// pass), and timed_seconds holds the copies' timed time.
struct TimeSplit {
  bool present = false;      // the test ran; else every figure is 0
  double wall = 0.0;
  double calibration = 0.0;  // the count searches
  double setup = 0.0;        // the runs' untimed work: data, arrays, copies
  double timed = 0.0;        // ticks of the measured passes
  double validation = 0.0;   // the self-check after the confidence loop
  double probe = 0.0;        // the speed probe, before each run and after
  bool operator==(const TimeSplit&) const = default;
};

struct TestResult {
  std::string name;   // "NUMERIC SORT", ...
  bool is_float = false;
  bool enabled = false;
  bool finished = false;  // its confidence loop ran to its end
  ConfidenceSummary confidence;  // empty until the loop has ended
  // ticks[r]: the clock ticks of timed work behind confidence.scores[r];
  // with copies, the fewest of any copy's ticks in that run.
  std::vector<std::int64_t> ticks;
  // oncpu_seconds[r]: the thread's on-CPU seconds in the timed passes behind
  // confidence.scores[r], read at the same pass boundaries as their wall
  // time; oncpu_scores[r]: the same work over those seconds. With copies,
  // both summed over copies. Empty when unknown (and in records older than
  // schema 5, which hold none).
  std::vector<std::optional<double>> oncpu_seconds;
  std::vector<std::optional<double>> oncpu_scores;
  // disturbance[r]: what disturbed the run behind confidence.scores[r]
  // (empty in records older than schema 3).
  std::vector<RunDisturbance> disturbance;
  std::vector<SizeValue> sizes;
  // The report's detail lines of the sizes (each ending in '\n'), formed
  // when the test finished.
  std::vector<std::string> detail_lines;
  bool calibrated_in_run = false;  // the runner searched its own count
  double timed_seconds = 0.0;  // summed tick time of the timed passes
  double wall_seconds = 0.0;   // wall time of the whole confidence loop
  double index = 0.0;          // mean / reference rate
  double baseline_rate = 0.0;
  // Self-validation of the workload after its confidence loop.
  ValidationState validation = ValidationState::not_run;
  std::string validation_detail;  // what differed, when it failed
  // Multi-copy runs: copy_scores[c] holds copy c's score of every run.
  std::vector<std::vector<double>> copy_scores;
  // Speed-stability probe: rates measured before each run and after the
  // last; stable is false when they swing by more than the bound.
  std::vector<double> probe_rates;
  bool stable = true;
  TimeSplit time;
  bool operator==(const TestResult&) const = default;
};

// True when a kept score of a finished test came from a disturbed run.
bool kept_run_disturbed(const TestResult& test);

// interrupted: ended early by SIGINT or SIGTERM (see RunResult::signal).
enum class RunStatus { incomplete, complete, aborted, interrupted };

// One group's overall index with its 95% interval.
struct GroupOverall {
  // The group has an index that ranks beside a full run's: the report shows
  // the overall section and every enabled test of the group finished (at
  // least one). The figures are 0 when it has none.
  bool present = false;
  double index = 0.0;
  double low = 0.0;
  double high = 0.0;
  bool operator==(const GroupOverall&) const = default;
};

struct RunResult {
  std::vector<TestResult> tests;  // all ten, in run order
  // Computed once after every test (overall_indexes in record/overall.h).
  GroupOverall integer_overall;
  GroupOverall float_overall;
  std::string start_time;  // ISO 8601, local time with offset
  std::string end_time;
  RunStatus status = RunStatus::incomplete;
  int exit_status = -1;  // -1 until the process has decided its exit status
  int end_signal = 0;    // SIGINT or SIGTERM when it ended the run; else 0
  std::string message;  // why the run ended early, when it did
  std::vector<SettingValue> settings;
  // The keywords that repeat this run's work, counts found by calibration
  // written out; output-only keywords left out. Rebuilt after every test.
  std::vector<SettingValue> repeat;
  // The text report prints the overall section (no CUSTOMRUN).
  bool overall_in_report = false;
  std::string training_source;  // "built-in" or the file's path
  std::string training_sha256;  // of the file's bytes, empty when built-in
  std::vector<std::string> warnings;
  int copies = 1;
  bool operator==(const RunResult&) const = default;
};
