// quorvex_time_split: reads a run's JSON record and prints, per test, where
// its wall seconds went (calibration, untimed set-up, timed work,
// self-validation, speed probe, the rest) and the ratio wall / timed, with a
// line for all the tests that ran.
//
// Usage: quorvex_time_split RECORD
// Exit status: 0 printed, 1 bad usage or a record that cannot be read.
#include <cstdio>
#include <string>

#include "record/run_record.h"

namespace {

const char* const usage_text = "Usage: quorvex_time_split RECORD\n";

// Seconds to two decimals in a column of eight. The rest is a difference of
// rounded figures and can come out a hair below zero: what rounds to zero
// is printed without a sign.
std::string seconds(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string cell = text;
  if (cell == "-0.00") cell = "0.00";
  std::snprintf(text, sizeof text, " %8s", cell.c_str());
  return text;
}

void print_row(const char* name, const TimeSplit& time) {
  const double rest = time.wall - time.calibration - time.setup - time.timed -
                      time.validation - time.probe;
  std::string row;
  for (double value : {time.wall, time.calibration, time.setup, time.timed,
                       time.validation, time.probe, rest}) {
    row += seconds(value);
  }
  std::printf("%-18s%s", name, row.c_str());
  if (time.timed > 0.0) {
    std::printf("%s\n", seconds(time.wall / time.timed).c_str());
  } else {
    std::printf(" %8s\n", "-");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-') {
    std::fputs(usage_text, stderr);
    return 1;
  }
  RunRecord record;
  std::string error;
  if (!record_read_file(argv[1], record, error)) {
    std::fprintf(stderr, "quorvex_time_split: %s\n", error.c_str());
    return 1;
  }
  if (record.schema < 3) {
    std::fprintf(stderr,
                 "quorvex_time_split: %s: record schema %d has no time per test "
                 "(written by an older quorvex)\n",
                 argv[1], record.schema);
    return 1;
  }
  std::printf("%-18s %8s %8s %8s %8s %8s %8s %8s %8s\n", "TEST", "WALL", "CALIB",
              "SETUP", "TIMED", "VALID", "PROBE", "OTHER", "WALL/TIM");
  TimeSplit all;
  for (const TestResult& test : record.result.tests) {
    if (!test.time.present) {
      std::printf("%-18s not run\n", test.name.c_str());
      continue;
    }
    print_row(test.name.c_str(), test.time);
    all.present = true;
    all.wall += test.time.wall;
    all.calibration += test.time.calibration;
    all.setup += test.time.setup;
    all.timed += test.time.timed;
    all.validation += test.time.validation;
    all.probe += test.time.probe;
  }
  if (all.present) print_row("ALL", all);
  return 0;
}
