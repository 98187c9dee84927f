// The report: every report line goes through emit_text, and every line is
// made from the run result.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "record/run_result.h"

// One run's output file (OUTFILE) and the text that waits for its line end.
// A default one is closed: the report goes to standard output only.
struct OutputFile {
  std::string name;
  std::FILE* file = nullptr;  // open while the report is copied to it
  // Text emitted since the file's last line end. Report lines fit in 256
  // characters, and at most one name row waits here for its result row.
  char pending[1024] = {};
  std::size_t pending_length = 0;
  // A write failed: the copy to the file stopped (close_output_file then
  // returns false).
  bool failed = false;
};

// Writes the text to standard output and, while `output` is open and no
// write to it failed, appends it to the file. The file only ever receives
// whole lines: text without a line end waits until its line is complete,
// and every completed line is written and flushed at once, so an
// interrupted run leaves every finished line intact. The first failed write
// is reported on the console and ends the copy to the file.
void emit_text(OutputFile& output, const char* text);

// Opens the file `name` for appending into `output` when a name is given;
// false after a message when it cannot be opened.
bool open_output_file(OutputFile& output, const std::string& name);
// Closes the output file; false when any write, flush or the close failed.
bool close_output_file(OutputFile& output);

// The seven lines of block letters and the empty line after them.
void print_banner(OutputFile& output);
// Rows 3 to 9: the ALLSTATS header block (date, machine, compiler, sizes),
// and a "**Copies: n" row when more than one copy runs.
void print_all_stats_header(OutputFile& output, int copies = 1);
// The detail lines (each ending in '\n') of a test run with `sizes`, as
// the test's result keeps them; none for an index outside 0..9.
std::vector<std::string> test_detail_lines(int test_index,
                                           const std::vector<SizeValue>& sizes);
// A test's result line and, with `all_stats` (ALLSTATS), its statistics
// (with each copy's mean over the kept runs when several copies ran) and
// detail lines, all as the finished test's result holds them.
void print_test_result(OutputFile& output, const TestResult& result, bool all_stats);
// Console warnings (never in the output file) after a test's lines: scores
// from less than one tick of timed work, scores that did not settle.
void warn_about_scores(const TestResult& test);
// The few-ticks warning's text (no "**WARNING: " prefix) for a finished
// test with a kept score from fewer than score_tick_floor ticks, naming the
// fewest; empty otherwise.
std::string few_ticks_warning(const TestResult& test);
// The overall section with both indexes, as the run result keeps them.
void print_overall(OutputFile& output, const RunResult& run);

// The machine, compiler and compiler version the header block names.
std::string machine_description();
std::string compiler_description();
std::string compiler_version();
