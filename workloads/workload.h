// A workload's description of itself: everything the run driver, the
// command files, the report and the record need to know about it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "support/keyword.h"

struct WorstDeviation;
struct ExpectedBytes;

enum class WorkloadGroup : std::uint8_t { integer, floating_point };

// One size a test ran with, under its record field's name.
struct WorkloadSize {
  const char* name;
  SettingField field;
};

// Up to two detail lines of the ALLSTATS report, each with its line end;
// an empty second line is not printed.
struct DetailLines {
  char first[80];
  char second[80];
};

// A workload's parameter record, seen as bytes: where it is, how big, and
// the record it starts every run from. Made by workload_params(), which
// checks that the record can be copied byte for byte and saved whole.
struct WorkloadParams {
  void* record;
  std::size_t size;
  const void* defaults;
};

// The largest parameter record a saved copy holds (CheckState).
inline constexpr std::size_t workload_params_capacity = 64;

template <typename Params>
constexpr WorkloadParams workload_params(Params& record, const Params& defaults) {
  static_assert(std::is_trivially_copyable_v<Params>);
  static_assert(sizeof(Params) <= workload_params_capacity);
  return {&record, sizeof(Params), &defaults};
}

// What the expected-values tool (quorvex_check_values) needs of a
// workload's validation check.
struct WorkloadCheckValues {
  const char* file;  // the generated expected-values file, from the source root
  // Writes that file's whole text, computed by this build.
  void (*write)(std::FILE* out);
  // Floating-point checks: the largest deviation of the check's output from
  // its expected values, in units of its tolerance; nullptr elsewhere.
  WorstDeviation (*deviation)();
  // Appends the expected values built into this program (the data of the
  // generated file) in a byte order fixed for every host: what a worker's
  // identity hashes, so two builds can tell they check the same work.
  void (*expected)(ExpectedBytes& out);
};

// One runner call's measurement, returned whole: the harness takes every
// figure of a score from it, none from totals left behind elsewhere.
struct PassResult {
  double rate = 0.0;  // work over the ticks' seconds; 0 when no tick
  std::uint32_t ticks = 0;       // the measured passes' ticks
  double exact_seconds = 0.0;    // their time before rounding to ticks
  double oncpu_seconds = -1.0;   // the thread's on-CPU time in them; <0 unknown
  double work = 0.0;             // the rate's numerator (iterations, ...)
  double passes = 0.0;           // measured passes made
  double calibration_seconds = 0.0;  // wall time of the count search, if any
};

struct Workload {
  const char* name;  // as the report prints it
  WorkloadGroup group;
  double baseline_rate;  // the reference machine's iterations per second
  // The runner: calibrates when needed, measures, returns the measurement
  // and leaves the rate in iterations_per_sec too.
  PassResult (*run)();
  // The fields every parameter record begins with, and its score.
  std::int32_t* calibrated;
  std::uint32_t* min_seconds;
  double* iterations_per_sec;
  const char* enable_keyword;  // the flag that switches the test on or off
  const KeywordRow* keywords;  // the workload's other keywords
  std::size_t keyword_count;
  const WorkloadSize* sizes;
  std::size_t size_count;
  // Formats the detail lines from the sizes, given in the order of `sizes`.
  void (*details)(const std::int64_t* sizes, DetailLines* lines);
  // The parameter record that calibrated, min_seconds, iterations_per_sec
  // and the keywords' fields point into.
  WorkloadParams params;
  // Self-validation after the confidence loop: true when the workload's
  // output on fixed data is right, else `detail` says what differed.
  bool (*check)(char* detail, std::size_t detail_size);
  const WorkloadCheckValues* check_values;
};

// Puts the workload's record back to its start-of-run state (calibrated 0,
// the default sizes, every other field 0), leaving min_seconds as it is:
// that one is spread from MINSECONDS.
void workload_set_defaults(const Workload& workload);

inline constexpr std::int64_t keyword_u32_max = 4294967295;

// The rows most workloads share: a count that replaces calibration, a size
// that no calibration touches, and the seconds behind one score.
constexpr KeywordRow count_keyword(const char* name, SettingField field,
                                   std::int64_t highest, std::int32_t* calibrated,
                                   const char* help) {
  return {name,       KeywordKind::integer,   field, 1, highest, 1,
          calibrated, "found by calibration", help};
}

constexpr KeywordRow size_keyword(const char* name, SettingField field,
                                  std::int64_t lowest, std::int64_t highest,
                                  const char* default_text, const char* help,
                                  std::int64_t multiple_of = 1) {
  return {name,    KeywordKind::integer, field, lowest, highest, multiple_of,
          nullptr, default_text,         help};
}

constexpr KeywordRow seconds_keyword(const char* name, std::uint32_t* min_seconds) {
  return {name,
          KeywordKind::integer,
          SettingField{.u32 = min_seconds},
          0,
          keyword_u32_max,
          1,
          nullptr,
          "MINSECONDS",
          "least whole seconds of timed work behind one score of this test"};
}
