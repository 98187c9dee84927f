// The one writer of quorvex-compare's outputs: what goes to standard error
// and standard output, and the files asked for, each assembled by its tool
// first and written here in one order.
#pragma once

#include <string>
#include <vector>

// The exit status when a test ends with a verdict --fail-on lists.
inline constexpr int fail_on_status = 4;

struct OutputFile {
  std::string what;  // "page" or "record", for the message when it fails
  std::string path;
  std::string text;
};

struct Outputs {
  std::string error;   // standard error, first
  std::string output;  // standard output
  std::vector<OutputFile> files;
  // Say why standard output failed (where it is the only output); otherwise
  // the exit status alone tells.
  bool name_output_failure = false;
};

// Writes standard error, standard output, then every file whole. Returns 0,
// or 1 after saying which output could not be written (every file is
// still tried).
int output_write(const Outputs& outputs);

// Writes `text` to `path` whole (a page or a record); false when it cannot
// be opened, written or closed, with the reason in `error`.
bool output_write_file(const std::string& path, const std::string& text, std::string& error);

// Says `problem` on standard error after the program's name; returns 1.
int output_fail(const std::string& problem);
