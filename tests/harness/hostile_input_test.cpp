// Hostile input to the built executable: every case ends with a defined
// message and exit status, writes nothing but the output file, and leaves
// only whole lines in it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using test_support::read_file;
using test_support::run_quorvex;
using test_support::TempDir;
using test_support::write_file;

std::set<std::string> names_in(const std::filesystem::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

void expect_whole_lines(const std::string& text) {
  if (!text.empty()) {
    EXPECT_EQ(text.back(), '\n') << "partial last line in: " << text;
  }
}

const std::string usage_text =
    "Usage: " QUORVEX_BINARY
    " [-c<FILE>]\n -c = Input parameters thru command file <FILE>\n";

TEST(HostileInput, CommandFilesAndSettings) {
  struct Case {
    const char* name;
    std::string commands;  // written to run.cmd; "" with no_file leaves it out
    bool no_file;
    int status;
    std::string output;  // the exact console output
  };
  const std::string refused = "**Setting out of range: ";
  const Case cases[] = {
      {"missing command file", "", true, 1,
       "**Error opening file: run.cmd\n" + usage_text},
      {"OUTFILE in a missing directory", "OUTFILE=missing/report.txt\n", false, 1,
       "**Error opening output file: missing/report.txt (No such file or directory)\n"},
      {"OUTFILE naming a directory", "OUTFILE=.\n", false, 1,
       "**Error opening output file: . (Is a directory)\n"},
      {"NUMNUMARRAYS 0", "NUMNUMARRAYS=0\n", false, 1,
       refused + "NUMNUMARRAYS=0 (accepted: 1 to 65535)\n"},
      {"NUMARRAYSIZE 0", "NUMARRAYSIZE=0\n", false, 1,
       refused + "NUMARRAYSIZE=0 (accepted: 1 to 4294967295)\n"},
      {"NUMSTRARRAYS 65536", "NUMSTRARRAYS=65536\n", false, 1,
       refused + "NUMSTRARRAYS=65536 (accepted: 1 to 65535)\n"},
      {"STRARRAYSIZE 0", "STRARRAYSIZE=0\n", false, 1,
       refused + "STRARRAYSIZE=0 (accepted: 1 to 4294967295)\n"},
      {"NUMBITOPS negative", "NUMBITOPS=-5\n", false, 1,
       refused + "NUMBITOPS=-5 (accepted: 1 to 2147483647)\n"},
      {"BITFIELDSIZE too small", "BITFIELDSIZE=8191\n", false, 1,
       refused + "BITFIELDSIZE=8191 (accepted: 8192 to 4294967295)\n"},
      {"EMFARRAYSIZE 0", "EMFARRAYSIZE=0\n", false, 1,
       refused + "EMFARRAYSIZE=0 (accepted: 1 to 4294967295)\n"},
      {"EMFLOOPS 0", "EMFLOOPS=0\n", false, 1,
       refused + "EMFLOOPS=0 (accepted: 1 to 4294967295)\n"},
      {"FOURSIZE 0", "FOURSIZE=0\n", false, 1,
       refused + "FOURSIZE=0 (accepted: 1 to 4294967295)\n"},
      {"ASSIGNARRAYS 0", "ASSIGNARRAYS=0\n", false, 1,
       refused + "ASSIGNARRAYS=0 (accepted: 1 to 4294967295)\n"},
      {"IDEARRAYSIZE not whole blocks", "IDEARRAYSIZE=4001\n", false, 1,
       refused + "IDEARRAYSIZE=4001 (accepted: 8 to 4294967288, a multiple of 8)\n"},
      {"IDEARRAYSIZE 0", "IDEARRAYSIZE=0\n", false, 1,
       refused + "IDEARRAYSIZE=0 (accepted: 8 to 4294967288, a multiple of 8)\n"},
      {"IDEALOOPS 0", "IDEALOOPS=0\n", false, 1,
       refused + "IDEALOOPS=0 (accepted: 1 to 4294967295)\n"},
      {"HUFARRAYSIZE 1", "HUFARRAYSIZE=1\n", false, 1,
       refused + "HUFARRAYSIZE=1 (accepted: 2 to 536870911)\n"},
      {"HUFARRAYSIZE too large", "HUFARRAYSIZE=536870912\n", false, 1,
       refused + "HUFARRAYSIZE=536870912 (accepted: 2 to 536870911)\n"},
      {"HUFFLOOPS 0", "HUFFLOOPS=0\n", false, 1,
       refused + "HUFFLOOPS=0 (accepted: 1 to 4294967295)\n"},
      {"NNETLOOPS 0", "NNETLOOPS=0\n", false, 1,
       refused + "NNETLOOPS=0 (accepted: 1 to 4294967295)\n"},
      {"LUNUMARRAYS 0", "LUNUMARRAYS=0\n", false, 1,
       refused + "LUNUMARRAYS=0 (accepted: 1 to 4294967295)\n"},
      {"ALIGN too large", "ALIGN=16777217\n", false, 1,
       refused + "ALIGN=16777217 (accepted: 0 to 16777216, a multiple of 8)\n"},
      {"ALIGN misaligning the elements", "ALIGN=4\n", false, 1,
       refused + "ALIGN=4 (accepted: 0 to 16777216, a multiple of 8)\n"},
      {"every refusal is listed", "NUMARRAYSIZE=0\nLUNUMARRAYS=0\n", false, 1,
       refused + "NUMARRAYSIZE=0 (accepted: 1 to 4294967295)\n" + refused +
           "LUNUMARRAYS=0 (accepted: 1 to 4294967295)\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (!c.no_file) write_file(dir.file("run.cmd"), c.commands);
    const std::set<std::string> before = names_in(dir.path);
    const auto result = run_quorvex({"-crun.cmd"}, dir.path);
    EXPECT_EQ(result.exit_status, c.status) << c.name;
    EXPECT_EQ(result.output, c.output) << c.name;
    EXPECT_EQ(names_in(dir.path), before) << c.name;
  }
}

TEST(HostileInput, UnreadableCommandFiles) {
  TempDir dir;
  std::filesystem::create_directory(dir.path / "folder");
  write_file(dir.file("empty.cmd"), "");
  std::string binary(4096, '\0');
  for (std::size_t i = 0; i < binary.size(); ++i) {
    binary[i] = static_cast<char>((i * 7919u + i / 13u) & 0xFF);
  }
  write_file(dir.file("binary.cmd"), binary);
  // A run with no test enabled ends right after the banner.
  write_file(dir.file("none.cmd"), "CUSTOMRUN=T\n");

  const auto folder = run_quorvex({"-cfolder"}, dir.path);
  EXPECT_EQ(folder.exit_status, 1);
  EXPECT_EQ(folder.output, "**Error reading file: folder\n" + usage_text);

  for (const char* file : {"-cempty.cmd", "-cbinary.cmd"}) {
    const auto result = run_quorvex({file, "-cnone.cmd"}, dir.path);
    EXPECT_EQ(result.exit_status, 0) << file;
    const std::string tail = "2222222\n\n...done...\n";
    EXPECT_TRUE(test_support::ends_with(result.output, tail)) << file;
  }
  EXPECT_EQ(names_in(dir.path),
            (std::set<std::string>{"binary.cmd", "empty.cmd", "folder", "none.cmd"}));
}

TEST(HostileInput, TrainingFilesThatCannotBeLoaded) {
  const std::string rows =
      "1 1 1 1 1\n0 0 0 0 0\n1 1 1 1 1\n0 0 0 0 0\n"
      "1 1 1 1 1\n0 0 0 0 0\n1 1 1 1 1\n";
  struct Case {
    const char* name;
    std::string contents;  // of NNET.DAT in the working directory
    std::string message;
  };
  const Case cases[] = {
      {"empty file", "", " CPU:NNET -- Should read 3 items in line one; did read -1"},
      {"two header values", "5 7\n",
       " CPU:NNET -- Should read 3 items in line one; did read 2"},
      {"header not numbers", "five 7 8\n",
       " CPU:NNET -- Should read 3 items in line one; did read 0"},
      {"no pattern count", "5 7 8\n",
       " CPU:NNET -- Should read 1 item in line 2; did read -1"},
      {"short input row", "5 7 8\n1\n1 1 1\n", " CPU:NNET -- failure in reading input!"},
      {"short target line", "5 7 8\n1\n" + rows + "0 1 0\n",
       " CPU:NNET -- failure in reading input!"},
      {"rows outside the inputs", "9 5 8\n1\n" + rows,
       " CPU:NNET -- failure in reading input!"},
      {"negative stride", "-5 7 8\n1\n" + rows, " CPU:NNET -- failure in reading input!"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir.file("NNET.DAT"), c.contents);
    const auto result = test_support::run_commands(
        dir, "CUSTOMRUN=T\nDONNET=T\nNNETLOOPS=1\nMINSECONDS=0\nOUTFILE=report.txt\n");
    EXPECT_EQ(result.exit_status, 1) << c.name;
    EXPECT_TRUE(test_support::ends_with(result.output,
                                        "2222222\n\nNEURAL NET:\n" + c.message + "\n"))
        << c.name << ": " << result.output;
    const std::string report = read_file(dir.file("report.txt"));
    expect_whole_lines(report);
    EXPECT_EQ(report.find("NEURAL NET"), std::string::npos) << c.name;
    EXPECT_EQ(names_in(dir.path),
              (std::set<std::string>{"NNET.DAT", "report.txt", "run.cmd"}))
        << c.name;
  }

  // Names that exist but cannot be opened as a file: a dangling link, a
  // directory.
  for (const bool directory : {false, true}) {
    TempDir dir;
    if (directory) {
      std::filesystem::create_directory(dir.path / "NNET.DAT");
    } else {
      std::filesystem::create_symlink(dir.path / "nowhere", dir.path / "NNET.DAT");
    }
    const auto result =
        test_support::run_commands(dir, "CUSTOMRUN=T\nDONNET=T\nNNETLOOPS=1\n");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(test_support::ends_with(
        result.output, "NEURAL NET:\n CPU:NNET--error in opening file!\n"))
        << result.output;
  }
}

TEST(HostileInput, UnwritableOutputFile) {
  TempDir dir;
  // A path through a regular file cannot be created, even by root.
  auto result = test_support::run_commands(dir, "OUTFILE=run.cmd/report.txt\n");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.output,
            "**Error opening output file: run.cmd/report.txt (Not a directory)\n");

  // A file that opens but takes no byte: the run goes on on the console and
  // ends with status 1.
  if (std::filesystem::exists("/dev/full")) {
    result = test_support::run_commands(
        dir,
        "OUTFILE=/dev/full\nCUSTOMRUN=T\nDONUMSORT=T\nNUMNUMARRAYS=1\n"
        "NUMARRAYSIZE=100\nMINSECONDS=0\n");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.output.find(
                  "\n**Error writing output file: /dev/full (No space left on device)\n"),
              std::string::npos)
        << result.output;
    EXPECT_TRUE(test_support::ends_with(result.output, "...done...\n")) << result.output;
  }

  if (geteuid() == 0) return;  // root writes read-only files anyway
  write_file(dir.file("report.txt"), "");
  chmod(dir.file("report.txt").c_str(), 0444);
  write_file(dir.file("run.cmd"), "OUTFILE=report.txt\n");
  result = run_quorvex({"-crun.cmd"}, dir.path);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.output,
            "**Error opening output file: report.txt (Permission denied)\n");
}

struct Interrupted {
  int end_signal;      // the signal that ended it; 0 when it exited
  std::string report;  // the output file
  std::string console;
  nlohmann::json record;
};

// Starts quorvex in `dir` with its record r.json, waits until the output
// file holds `wanted` lines, then sends `signal_number` and waits for the
// end.
Interrupted interrupt_run(const TempDir& dir, int signal_number, std::size_t wanted) {
  test_support::ProcessOptions options;
  options.arguments = {"-crun.cmd", "--json=r.json"};
  options.directory = dir.path;
  options.errors = test_support::ProcessOptions::Errors::inherit;
  options.deadline_seconds = 240;
  // A moment after the file holds the lines: the run is then inside a
  // test's runs, not between writing a line and the next.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  options.signal = signal_number;
  options.signal_delay_seconds = 0.2;
  options.signal_when = [&] {
    const std::string text = read_file(dir.file("report.txt"));
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >=
               wanted ||
           std::chrono::steady_clock::now() >= give_up;
  };
  const test_support::ProcessResult process =
      test_support::run_process(QUORVEX_BINARY, options);
  Interrupted result{process.signal, "", process.out, nullptr};
  result.report = read_file(dir.file("report.txt"));
  result.record = nlohmann::json::parse(read_file(dir.file("r.json")), nullptr, false);
  return result;
}

// SIGINT and SIGTERM stop the run between two runs of a test: the process
// ends by the signal (status 130 or 143 in a shell), the output file keeps
// only whole lines, and the record says how the run ended.
void expect_interrupted(const Interrupted& run, int signal_number) {
  const std::string name = signal_number == SIGINT ? "SIGINT" : "SIGTERM";
  EXPECT_EQ(run.end_signal, signal_number) << name;
  expect_whole_lines(run.report);
  EXPECT_TRUE(
      test_support::ends_with(run.console, "\n**Run interrupted by " + name + "\n"))
      << run.console;
  ASSERT_TRUE(run.record.is_object()) << name;
  EXPECT_EQ(run.record["status"], "interrupted");
  EXPECT_EQ(run.record["signal"], name);
  EXPECT_EQ(run.record["exit_status"], signal_number == SIGINT ? 130 : 143);
  EXPECT_EQ(run.record["message"], "interrupted by " + name);
  EXPECT_TRUE(run.record["end_time"].is_string());
}

TEST(HostileInput, InterruptedRunKeepsEveryFinishedLineWhole) {
  for (int signal_number : {SIGINT, SIGTERM}) {
    TempDir dir;
    // Stopped while the first test runs: the banner is in the file, the
    // test's name row (still waiting for its result) is not.
    write_file(dir.file("run.cmd"), "OUTFILE=report.txt\nMINSECONDS=1\n");
    const Interrupted run = interrupt_run(dir, signal_number, 8);
    expect_interrupted(run, signal_number);
    EXPECT_EQ(std::count(run.report.begin(), run.report.end(), '\n'), 8) << run.report;
    EXPECT_EQ(run.report.find("NUMERIC SORT"), std::string::npos) << run.report;
    EXPECT_EQ(run.record["tests"][0]["finished"], false);
    EXPECT_EQ(names_in(dir.path),
              (std::set<std::string>{"r.json", "report.txt", "run.cmd"}));
  }
  for (int signal_number : {SIGINT, SIGTERM}) {
    TempDir dir;
    // Stopped during the second test: the first test's result line is whole.
    write_file(dir.file("run.cmd"),
               "OUTFILE=report.txt\nMINSECONDS=1\nNUMNUMARRAYS=2\nNUMARRAYSIZE=100\n"
               "NUMMINSECONDS=0\n");
    const Interrupted run = interrupt_run(dir, signal_number, 9);
    expect_interrupted(run, signal_number);
    EXPECT_EQ(std::count(run.report.begin(), run.report.end(), '\n'), 9) << run.report;
    EXPECT_NE(run.report.find("\nNUMERIC SORT:  Iterations/sec.: "), std::string::npos)
        << run.report;
    EXPECT_EQ(run.report.find("STRING SORT"), std::string::npos) << run.report;
    EXPECT_EQ(run.record["tests"][0]["finished"], true);
    EXPECT_EQ(run.record["tests"][1]["finished"], false);
  }
}

// With copies, the copies end too: each finishes its run, is told to stop
// and is reaped by quorvex before it ends, so none is left to this process.
TEST(HostileInput, InterruptedRunEndsItsCopies) {
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    GTEST_SKIP() << "this system cannot make the test a child subreaper";
  }
  TempDir dir;
  write_file(dir.file("run.cmd"), "OUTFILE=report.txt\nMINSECONDS=1\nCOPIES=2\n");
  const Interrupted run = interrupt_run(dir, SIGTERM, 8);
  expect_interrupted(run, SIGTERM);
  int status = 0;
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1) << "a copy was left behind";
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
