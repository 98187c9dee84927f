// Shared test fixtures: temporary directories, files, and running the built
// executable on command files.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "harness/run_options.h"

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

struct ProgramOutput {
  int exit_status;     // -1 when the process did not exit normally
  std::string output;  // standard output without the warning lines
  // The "**WARNING: " lines, which depend on how many ticks a short test
  // happens to measure, kept apart so that reports compare exactly.
  std::string warnings;
};

// How to start a program: every end-to-end test starts its programs through
// run_process. The child gets default signal dispositions and an unblocked
// signal mask (a test started in the background of a script would
// otherwise pass SIGINT ignored on), standard input from /dev/null unless
// `input` gives its text.
struct ProcessOptions {
  std::vector<std::string> arguments;    // after the program's own name
  // "NAME=VALUE": this process's environment with these set or replaced.
  std::vector<std::string> environment;
  std::filesystem::path directory;       // empty: this process's
  // Standard error: captured apart, merged into the captured standard output
  // (as 2>&1), or left to this process's (sanitizer reports show in the log).
  enum class Errors { capture, merge, inherit } errors = Errors::capture;
  double deadline_seconds = 300;  // then the program is killed (SIGKILL)
  // Standard input: this text, then its end, through a pipe filled before
  // the program starts (so at most a pipe's capacity, 64 KiB). Empty:
  // /dev/null.
  std::string input;
  // Sent once, `signal_delay_seconds` after `signal_when` first holds
  // (polled every 20 ms; no condition: after the start). 0: none.
  int signal = 0;
  std::function<bool()> signal_when;
  double signal_delay_seconds = 0;
};

struct ProcessResult {
  int exit_status = -1;  // -1 when it did not exit normally
  int signal = 0;        // the signal that ended it; 0 when it exited
  bool timed_out = false;
  bool signal_sent = false;
  std::string out;  // standard output
  std::string err;  // standard error, when captured apart
};

// Runs `program` (searched on PATH when it has no slash) to its end.
ProcessResult run_process(const std::string& program, const ProcessOptions& options);

// Runs a shell command line in `directory` (empty: this process's).
ProcessResult run_shell(const std::string& command,
                        const std::filesystem::path& directory = {});

// Runs the built quorvex executable with `arguments` in `directory`.
// Standard error is left alone, so sanitizer reports show in the test log.
ProgramOutput run_quorvex(const std::vector<std::string>& arguments,
                            const std::filesystem::path& directory);

// Runs quorvex in `dir` with one command file, run.cmd, holding `commands`.
ProgramOutput run_commands(const TempDir& dir, const std::string& commands);

// What a shell command line wrote to standard output (its own redirections
// decide what that is).
std::string command_output(const std::string& command);

// Whether `name` is a program on PATH.
bool program_available(const std::string& name);

bool ends_with(const std::string& text, const std::string& tail);

// Masks what changes from run to run: numbers with six decimals, run counts,
// the four machine-dependent header rows; drops console warning lines.
std::string mask_report(const std::string& text);

// A run's settings at their defaults, as a run starts them. The state runs
// share (the workloads' parameter records, the test switches, the memory
// table, GLOBALMINTICKS and ALIGN) goes back to the start of a run too.
RunSettings fresh_run_settings();

// Puts the workloads' parameter records, the test switches and the memory
// table back to the start of a run (for tests that hold no settings).
void reset_workload_state();

}  // namespace test_support
