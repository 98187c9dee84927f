// The progress line: on standard error, only when it is a terminal and the
// run is not quiet; drawn after the test's name on the console line and
// erased before the report line is printed there.
#pragma once

#include <cstddef>
#include <string>

// What one progress line shows.
struct ProgressView {
  const char* test_name;
  int test_number;      // 1-based among the tests that run
  int test_total;       // the tests that run
  bool calibrating;     // the test is still searching its count
  int run_number;       // 1-based, out of 5 to 10; unused while calibrating
  double test_seconds;  // wall seconds spent in this test so far
  double left_seconds;  // estimate of what remains of the whole run
};

// The line's text, e.g. " [test 2 of 7 NUMERIC SORT: run 3 of 5-10, 0:12;
// run ends in ~3:05]", at most `columns` characters: the time in the test
// goes first, then the test's name, then the text is cut.
std::string progress_text(const ProgressView& view, std::size_t columns);

// Minutes and seconds ("3:05"), with hours before them from an hour on
// ("1:02:03"); negative times read 0:00.
std::string progress_duration(double seconds);

// The rest of the whole run, estimated from the tests finished so far. A
// test's weight is its MINSECONDS (at least 1: every score times at least
// one pass), since each of its 5 to 10 scores needs that much timed work.
// The finished tests give the wall seconds per unit of weight (done_wall /
// done_weight); before any has finished, 5 is assumed, the least a test
// takes (five scores, no calibration). The estimate is that rate times the
// weight of the current test, less the time already spent in it (never
// below 0), plus that rate times the weight of the tests still to come.
double progress_estimate(double done_wall, double done_weight, double current_weight,
                         double current_seconds, double later_weight);

// Decides once per run whether progress is shown (standard error is a
// terminal and the run is not quiet).
void progress_start(bool quiet);

// Draws the line for `view` (when progress is shown).
void progress_show(const ProgressView& view);

// Erases the progress text, if any is shown.
void progress_clear();
