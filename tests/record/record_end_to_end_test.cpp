// Records written by real runs of the built program: complete, killed,
// aborted, and unwritable.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using nlohmann::json;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Validates a record file against the schema with a real validator; skips
// the check (not the test) where Python's jsonschema is missing.
void expect_valid(const std::string& path) {
#ifdef QUORVEX_PYTHON
  const std::string command =
      std::string("'") + QUORVEX_PYTHON + "' '" + QUORVEX_SOURCE_DIR +
      "/tests/record/validate_records.py' '" + QUORVEX_SOURCE_DIR +
      "/docs/record.schema.json' '" + path + "' >/dev/null 2>&1";
  const int status = test_support::run_shell(command).exit_status;
  if (status == 77) return;
  EXPECT_EQ(status, 0) << path << " is not valid";
#else
  (void)path;
#endif
}

json load(const std::string& path) {
  return json::parse(read_file(path), nullptr, /*allow_exceptions=*/false);
}

std::string six_decimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%lf", value);
  return text;
}

// The figures of the text report are the record's, to the printed digit.
TEST(RecordEndToEnd, ShortRunRecordMatchesTheReport) {
  TempDir dir;
  // "--json FILE" with a space, as "-c FILE".
  const auto result =
      test_support::run_quorvex({"--json", "r.json", "-c", "run.cmd"}, [&] {
        write_file(dir.file("run.cmd"),
                   "DOFOUR=F\nDONNET=F\nMINSECONDS=0\nGLOBALMINTICKS=1\nALLSTATS=T\n"
                   "NUMNUMARRAYS=3\nNUMARRAYSIZE=500\nNUMSTRARRAYS=2\nNUMBITOPS=100\n"
                   "EMFLOOPS=2\nASSIGNARRAYS=1\nIDEALOOPS=10\nHUFFLOOPS=10\n"
                   "LUNUMARRAYS=2\n");
        return dir.path;
      }());
  ASSERT_EQ(result.exit_status, 0) << result.output;
  expect_valid(dir.file("r.json"));
  const json record = load(dir.file("r.json"));
  ASSERT_TRUE(record.is_object());
  EXPECT_EQ(record["status"], "complete");
  EXPECT_EQ(record["exit_status"], 0);
  EXPECT_TRUE(record["signal"].is_null());
  EXPECT_EQ(record["settings"]["keywords"]["NUMARRAYSIZE"], "500");
  EXPECT_EQ(record["settings"]["training_set"]["source"], "built-in");
  EXPECT_EQ(record["settings"]["keywords"]["RECORDHOST"], "T");
  struct utsname names;
  ASSERT_EQ(uname(&names), 0);
  EXPECT_EQ(record["machine"]["host"], names.nodename);
  for (const json& test : record["tests"]) {
    const std::string name = test["name"];
    if (!test["enabled"].get<bool>()) {
      EXPECT_TRUE(name == "FOURIER" || name == "NEURAL NET") << name;
      continue;
    }
    const std::string row =
        name + ":  Iterations/sec.: " + six_decimals(test["mean"].get<double>()) +
        "  Index: " + six_decimals(test["index"].get<double>()) + "\n";
    EXPECT_NE(result.output.find(row), std::string::npos) << row;
    EXPECT_EQ(test["scores"].size(), test["run_count"].get<std::size_t>());
    EXPECT_EQ(test["probe_rates"].size(), test["run_count"].get<std::size_t>() + 1);
    // The split: timed is the test's timed time, and the parts measured
    // apart fit in its wall time (up to a tick of the timed clock a run).
    const json& time = test["time"];
    EXPECT_EQ(time["timed"], test["timed_seconds"]) << name;
    double parts = 0.0;
    for (const char* part : {"calibration", "setup", "timed", "validation", "probe"}) {
      parts += time[part].get<double>();
    }
    const double ticks_error = 0.01 * (test["run_count"].get<double>() + 1);
    EXPECT_LE(parts, time["wall"].get<double>() + ticks_error) << name;
    EXPECT_GE(time["wall"].get<double>(), test["wall_seconds"].get<double>()) << name;
  }
  EXPECT_NE(result.output.find("  Number of arrays: 3\n  Array size: 500\n"),
            std::string::npos);
  EXPECT_EQ(record["tests"][0]["sizes"],
            json({{"array_count", 3}, {"array_length", 500}}));
  const std::string overall =
      "INTEGER INDEX: " +
      six_decimals(record["overall"]["integer"]["index"].get<double>());
  EXPECT_NE(result.output.find(overall), std::string::npos) << overall;
  EXPECT_TRUE(record["overall"]["float"].is_object());  // LU ran
}

// The record's repeatable settings, written as a command file and fed back,
// do the same work: the calibrated count is written out (no calibration the
// second time), output-only keywords are left out, and every test's sizes
// agree. Each score names its ticks; a CUSTOMRUN has no overall index.
TEST(RecordEndToEnd, RepeatSettingsDoTheSameWorkAgain) {
  TempDir dir;
  write_file(dir.file("run.cmd"),
             "CUSTOMRUN=T\nDONUMSORT=T\nDOASSIGN=T\nMINSECONDS=0\nGLOBALMINTICKS=0\n"
             "NUMARRAYSIZE=300\nASSIGNARRAYS=1\nALLSTATS=T\nOUTFILE=report.txt\n");
  const auto first = test_support::run_quorvex({"-crun.cmd", "--json=r.json"}, dir.path);
  ASSERT_EQ(first.exit_status, 0) << first.output;
  expect_valid(dir.file("r.json"));
  const auto text = read_file(dir.file("r.json"));
  const nlohmann::ordered_json record =
      nlohmann::ordered_json::parse(text, nullptr, false);
  ASSERT_TRUE(record.is_object());
  const auto& repeat = record["settings"]["repeat"];
  for (const char* output_only : {"OUTFILE", "JSONFILE", "QUIET", "ALLSTATS", "RECORDHOST"}) {
    EXPECT_FALSE(repeat.contains(output_only)) << output_only;
  }
  EXPECT_EQ(repeat["CUSTOMRUN"], "T");
  EXPECT_EQ(repeat["ASSIGNARRAYS"], "1");
  ASSERT_TRUE(repeat.contains("NUMNUMARRAYS"));
  EXPECT_NE(repeat["NUMNUMARRAYS"], "0");
  EXPECT_FALSE(repeat.contains("NUMSTRARRAYS")) << "STRING SORT did not run";
  EXPECT_EQ(record["tests"][0]["calibrated"], true);
  EXPECT_TRUE(record["overall"]["integer"].is_null());
  for (const auto& test : record["tests"]) {
    EXPECT_EQ(test["ticks"].size(), test["scores"].size()) << test["name"];
    for (const auto& ticks : test["ticks"]) EXPECT_GE(ticks.get<int>(), 0);
  }

  std::string commands;
  for (const auto& [keyword, value] : repeat.items()) {
    commands += keyword + "=" + value.get<std::string>() + "\n";
  }
  write_file(dir.file("again.cmd"), commands);
  // The second run leaves its host out, which is no change to the work.
  const auto second = test_support::run_quorvex(
      {"-cagain.cmd", "--json=again.json", "--anonymous"}, dir.path);
  ASSERT_EQ(second.exit_status, 0) << commands << second.output;
  EXPECT_EQ(second.output.find("**"), std::string::npos) << second.output;
  const nlohmann::ordered_json again =
      nlohmann::ordered_json::parse(read_file(dir.file("again.json")), nullptr, false);
  ASSERT_TRUE(again.is_object());
  EXPECT_EQ(again["settings"]["repeat"], repeat);
  EXPECT_EQ(again["settings"]["keywords"]["RECORDHOST"], "F");
  EXPECT_TRUE(again["machine"]["host"].is_null());
  EXPECT_TRUE(again["machine"]["machine_id"].is_null());
  for (std::size_t i = 0; i < record["tests"].size(); ++i) {
    const auto& before = record["tests"][i];
    const auto& after = again["tests"][i];
    EXPECT_EQ(after["enabled"], before["enabled"]) << before["name"];
    EXPECT_EQ(after["sizes"], before["sizes"]) << before["name"];
    EXPECT_EQ(after["calibrated"], false) << before["name"];
  }
}

// Killed during its third test, a run leaves the record of the two before.
TEST(RecordEndToEnd, KilledRunLeavesAnIncompleteRecord) {
  TempDir dir;
  write_file(dir.file("run.cmd"),
             "CUSTOMRUN=T\nDONUMSORT=T\nDOSTRINGSORT=T\nDOBITFIELD=T\nMINSECONDS=0\n"
             "NUMNUMARRAYS=1\nNUMARRAYSIZE=100\nNUMSTRARRAYS=1\nSTRARRAYSIZE=100\n"
             "BITMINSECONDS=60\nNUMBITOPS=1000\n");
  test_support::ProcessOptions options;
  options.arguments = {"-crun.cmd", "--json=r.json", "--quiet"};
  options.directory = dir.path;
  options.errors = test_support::ProcessOptions::Errors::inherit;
  // A moment after the second test is in the record: the run is then inside
  // the third test.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  options.signal = SIGKILL;
  options.signal_delay_seconds = 0.3;
  options.signal_when = [&] {
    const json record = load(dir.file("r.json"));
    return (record.is_object() && record["tests"][1]["finished"] == true) ||
           std::chrono::steady_clock::now() >= give_up;
  };
  const test_support::ProcessResult run =
      test_support::run_process(QUORVEX_BINARY, options);
  ASSERT_NE(run.signal, 0) << "the run ended before the signal";

  json record;
  expect_valid(dir.file("r.json"));
  record = load(dir.file("r.json"));
  ASSERT_TRUE(record.is_object());
  EXPECT_EQ(record["status"], "incomplete");
  EXPECT_TRUE(record["end_time"].is_null());
  EXPECT_TRUE(record["exit_status"].is_null());  // SIGKILL: never decided
  EXPECT_TRUE(record["signal"].is_null());
  EXPECT_EQ(record["tests"][0]["finished"], true);
  EXPECT_EQ(record["tests"][1]["finished"], true);
  EXPECT_EQ(record["tests"][2]["finished"], false);
  EXPECT_EQ(record["tests"][2]["enabled"], true);
  // Only the record itself is left: no temporary file.
  int files = 0;
  for ([[maybe_unused]] const auto& item :
       std::filesystem::directory_iterator(dir.path)) {
    ++files;
  }
  EXPECT_EQ(files, 2);  // run.cmd and r.json
}

TEST(RecordEndToEnd, FatalErrorLeavesAnAbortedRecordWithItsMessage) {
  TempDir dir;
  write_file(dir.file("run.cmd"),
             "CUSTOMRUN=T\nDOLU=T\nDONUMSORT=T\nLUNUMARRAYS=1\nMINSECONDS=0\n"
             "NUMARRAYSIZE=4294967295\nNUMNUMARRAYS=1\nOUTFILE=report.txt\n");
  const auto result = test_support::run_quorvex({"-crun.cmd", "--json=r.json"}, dir.path);
  EXPECT_EQ(result.exit_status, 1);
  expect_valid(dir.file("r.json"));
  const json record = load(dir.file("r.json"));
  ASSERT_TRUE(record.is_object());
  EXPECT_EQ(record["status"], "aborted");
  EXPECT_EQ(record["exit_status"], 1);
  EXPECT_EQ(record["message"], "ERROR CONDITION\nContext: CPU:Numeric Sort\nCode: 1");
  EXPECT_EQ(record["tests"][0]["finished"], false);
  EXPECT_TRUE(record["overall"]["integer"].is_null());
}

// A record path that cannot be written, or that would replace the report's
// stream or another file of the run, is refused before the banner: one
// message, status 1, nothing run and nothing created.
TEST(RecordEndToEnd, RecordPathRefusedBeforeTheRun) {
  const std::string short_run =
      "CUSTOMRUN=T\nDONUMSORT=T\nNUMNUMARRAYS=1\nNUMARRAYSIZE=100\nMINSECONDS=0\n";
  struct Case {
    std::string path;      // --json=; empty: JSONFILE in the command file instead
    std::string commands;  // added to the short run
    std::string message;
  };
  const Case cases[] = {
      {"missing/r.json", "",
       "**Error opening record file: missing/r.json (No such file or directory)"},
      {"sub", "", "**Error opening record file: sub (Is a directory)"},
      {"-", "",
       "**Error: record file \"-\": standard output carries the report; name a file "
       "for the record"},
      {"/dev/stdout", "",
       "**Error: record file /dev/stdout is the standard output, which carries the "
       "report; name a file"},
      {"same.txt", "OUTFILE=same.txt\n",
       "**Error: record file same.txt is the output file"},
      {"./same.txt", "OUTFILE=same.txt\n",
       "**Error: record file ./same.txt is the output file same.txt"},
      {"sub/../report.txt", "OUTFILE=report.txt\n",
       "**Error: record file sub/../report.txt is the output file report.txt"},
      {"run.cmd", "", "**Error: record file run.cmd is the command file"},
      {"alias.cmd", "", "**Error: record file alias.cmd is the command file run.cmd"},
      {"NNET.DAT", "", "**Error: record file NNET.DAT is the training file"},
      {"", "JSONFILE=run.cmd\n", "**Error: record file run.cmd is the command file"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir.file("run.cmd"), short_run + c.commands);
    std::filesystem::create_directory(dir.file("sub"));
    std::filesystem::create_symlink("run.cmd", dir.file("alias.cmd"));
    std::vector<std::string> arguments = {"-crun.cmd"};
    if (!c.path.empty()) arguments.push_back("--json=" + c.path);
    const auto result = test_support::run_quorvex(arguments, dir.path);
    EXPECT_EQ(result.exit_status, 1) << c.path;
    EXPECT_EQ(result.output, c.message + "\n") << c.path;
    EXPECT_EQ(read_file(dir.file("run.cmd")), short_run + c.commands) << c.path;
    int files = 0;
    for ([[maybe_unused]] const auto& item :
         std::filesystem::directory_iterator(dir.path)) {
      ++files;
    }
    EXPECT_EQ(files, 3) << c.path;  // run.cmd, sub and alias.cmd
  }
}

// A record that fails to be written during the run is no silent loss: the
// run goes on, the failure is repeated after the report, and the status is 1.
TEST(RecordEndToEnd, RecordFailingDuringTheRunIsRepeatedAtTheEnd) {
  TempDir dir;
  write_file(
      dir.file("run.cmd"),
      "CUSTOMRUN=T\nDONUMSORT=T\nNUMNUMARRAYS=1\nNUMARRAYSIZE=100\nMINSECONDS=0\n");
  const auto result =
      test_support::run_quorvex({"-crun.cmd", "--json=/dev/full"}, dir.path);
  EXPECT_EQ(result.exit_status, 1);
  const std::string message =
      "**Error writing record file: /dev/full (No space left on device)\n";
  const std::size_t first = result.output.find(message);
  ASSERT_NE(first, std::string::npos) << result.output;
  EXPECT_LT(first, result.output.find("NUMERIC SORT:")) << result.output;
  EXPECT_TRUE(test_support::ends_with(result.output, "...done...\n" + message))
      << result.output;
}

}  // namespace
