// A workload's description of itself: everything the run driver, the
// command files, the report and the record need to know about it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/keyword.h"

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

struct Workload {
  const char* name;  // as the report prints it
  WorkloadGroup group;
  double baseline_rate;  // the reference machine's iterations per second
  void (*run)();         // the runner: leaves its score in iterations_per_sec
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
  // Self-validation after the confidence loop: true when the workload's
  // output on fixed data is right, else `detail` says what differed.
  bool (*check)(char* detail, std::size_t detail_size);
};

inline constexpr std::int64_t keyword_u32_max = 4294967295;

// The rows most workloads share: a count that replaces calibration, a size
// that no calibration touches, and the seconds behind one score.
constexpr KeywordRow count_keyword(const char* name, SettingField field,
                                   std::int64_t highest, std::int32_t* calibrated,
                                   const char* help) {
  return {name,    KeywordKind::integer,   field, 1, highest, 1, calibrated,
          nullptr, "found by calibration", help};
}

constexpr KeywordRow size_keyword(const char* name, SettingField field,
                                  std::int64_t lowest, std::int64_t highest,
                                  const char* default_text, const char* help,
                                  std::int64_t multiple_of = 1) {
  return {name,    KeywordKind::integer, field, lowest, highest, multiple_of, nullptr,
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
          nullptr,
          "MINSECONDS",
          "least whole seconds of timed work behind one score of this test"};
}
