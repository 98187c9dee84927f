// Shared test fixtures: temporary directories, files, and running the built
// executable on command files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// A fresh empty directory, removed with everything in it at scope exit.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::filesystem::path path;
  std::string file(const std::string& name) const { return (path / name).string(); }
};

void write_file(const std::string& path, const std::string& contents);
std::string read_file(const std::string& path);

struct RunResult {
  int exit_status;     // -1 when the process did not exit normally
  std::string output;  // standard output without the warning lines
  // The "**WARNING: " lines, which depend on how many ticks a short test
  // happens to measure, kept apart so that reports compare exactly.
  std::string warnings;
};

// Runs the built quorvex executable with `arguments` in `directory`.
// Standard error is left alone, so sanitizer reports show in the test log.
RunResult run_quorvex(const std::vector<std::string>& arguments,
                      const std::filesystem::path& directory);

// Runs quorvex in `dir` with one command file, run.cmd, holding `commands`.
RunResult run_commands(const TempDir& dir, const std::string& commands);

// What a shell command line wrote to standard output (its own redirections
// decide what that is).
std::string command_output(const std::string& command);

bool ends_with(const std::string& text, const std::string& tail);

// Masks what changes from run to run: numbers with six decimals, run counts,
// the four machine-dependent header rows; drops console warning lines.
std::string mask_report(const std::string& text);

// Puts every setting, record and table back to the start of a run.
void reset_run_state();

}  // namespace test_support
