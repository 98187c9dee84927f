// The report: every report line goes through emit_text, and every line is
// made from the run result.
#pragma once

#include <string>
#include <vector>

#include "record/run_result.h"

// Writes the text to standard output and, when echo_to_file is set, appends
// it to output_file. The file only ever receives whole lines: text without a
// line end waits until its line is complete, and every completed line is
// written and flushed at once, so an interrupted run leaves every finished
// line intact. The first failed write is reported on the console and ends
// the copy to the file (close_output_file then returns false).
void emit_text(const char* text);

// Opens OUTFILE's file for appending when one is named; false after a
// message when it cannot be opened.
bool open_output_file();
// Closes the output file; false when any write, flush or the close failed.
bool close_output_file();

// The seven lines of block letters and the empty line after them.
void print_banner();
// Rows 3 to 9: the ALLSTATS header block (date, machine, compiler, sizes),
// and a "**Copies: n" row when more than one copy runs.
void print_all_stats_header(int copies = 1);
// The detail lines (each ending in '\n') of a test run with `sizes`, as
// the test's result keeps them; none for an index outside 0..9.
std::vector<std::string> test_detail_lines(int test_index,
                                           const std::vector<SizeValue>& sizes);
// A test's result line and, under ALLSTATS, its statistics (with each
// copy's mean over the kept runs when several copies ran) and detail lines,
// all as the finished test's result holds them.
void print_test_result(const TestResult& result);
// Console warnings (never in the output file) after a test's lines: scores
// from less than one tick of timed work, scores that did not settle.
void warn_about_scores(const TestResult& test);
// The few-ticks warning's text (no "**WARNING: " prefix) for a finished
// test with a kept score from fewer than score_tick_floor ticks, naming the
// fewest; empty otherwise.
std::string few_ticks_warning(const TestResult& test);
// The overall section with both indexes, as the run result keeps them.
void print_overall(const RunResult& run);

// The machine, compiler and compiler version the header block names.
std::string machine_description();
std::string compiler_description();
std::string compiler_version();

// Drops text waiting for its line end and forgets a failed write (used by
// tests between runs).
void discard_pending_file_text();
