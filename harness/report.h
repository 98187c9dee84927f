// The report: every report line goes through emit_text.
#pragma once

// Writes the text to standard output and, when echo_to_file is set, appends
// it to output_file. The file only ever receives whole lines: text without a
// line end waits until its line is complete, and every completed line is
// flushed at once, so an interrupted run leaves every finished line intact.
void emit_text(const char* text);

// The seven lines of block letters and the empty line after them.
void print_banner();
// Rows 3 to 9: the ALLSTATS header block (date, machine, compiler, sizes).
void print_all_stats_header();
// The detail lines of one test's record; nothing for an index outside 0..9.
void print_test_params(int test_index);

// The machine, compiler and compiler version the header block names.
const char* machine_description();
const char* compiler_description();
const char* compiler_version();

// Drops text waiting for its line end (used by tests between runs).
void discard_pending_file_text();
