// The progress line: on standard error, only when it is a terminal, drawn
// after the test's name on the console line and erased before the report
// line is printed there.
#pragma once

// Decides once per run whether progress is shown (standard error is a
// terminal and the run is not quiet).
void progress_start(bool quiet);

// Shows the test's run number (1-based, out of 5 to 10), the run's elapsed
// time and an estimate of what remains.
void progress_show(const char* test_name, int run_number, double elapsed_seconds,
                   double remaining_seconds);

// Erases the progress text, if any is shown.
void progress_clear();
