// The built executable, run on small command files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using test_support::mask_report;
using test_support::read_file;
using test_support::run_quorvex;
using test_support::TempDir;
using test_support::write_file;

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Each pattern is a regular expression for one whole line; "%f" stands for
// a number printed with six decimals.
void expect_lines(const std::vector<std::string>& lines, std::size_t from,
                  const std::vector<std::string>& patterns) {
  ASSERT_GE(lines.size(), from + patterns.size());
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    std::string pattern = patterns[i];
    for (std::size_t at; (at = pattern.find("%f")) != std::string::npos;) {
      pattern.replace(at, 2, "-?[0-9]+\\.[0-9]{6}");
    }
    EXPECT_TRUE(std::regex_match(lines[from + i], std::regex(pattern)))
        << "line " << from + i << ": \"" << lines[from + i] << "\" !~ " << pattern;
  }
}

const char* const usage_line = " -c = Input parameters thru command file <FILE>\n";

std::string usage() {
  return "Usage: " QUORVEX_BINARY " [-c<FILE>]\n" + std::string(usage_line);
}

// What a script sees: every mistake on the command line ends with status 1
// after its message and the usage text; help ends with status 0.
TEST(EndToEnd, ArgumentsAndTheirExitStatuses) {
  TempDir dir;
  write_file(dir.file("ok.cmd"), "CUSTOMRUN=T\n");
  std::filesystem::create_directory(dir.path / "folder.cmd");
  struct Case {
    std::vector<std::string> arguments;
    int exit_status;
    std::string output;  // empty: only the start is checked (help)
  };
  const Case cases[] = {
      {{"x"}, 1, "**Unknown argument: x\n" + usage()},
      {{"my.cmd"}, 1, "**Unknown argument: my.cmd\n" + usage()},
      {{"-d"}, 1, "**Unknown argument: -d\n" + usage()},
      {{"-cmissing.cmd"}, 1, "**Error opening file: missing.cmd\n" + usage()},
      {{"-c", "missing.cmd"}, 1, "**Error opening file: missing.cmd\n" + usage()},
      {{"-c"}, 1, "**Error: -c needs a command file name\n" + usage()},
      {{"-cfolder.cmd"}, 1, "**Error reading file: folder.cmd\n" + usage()},
      {{"-c", "ok.cmd", "-cmissing.cmd"},
       1,
       "**Error opening file: missing.cmd\n" + usage()},
      {{"--json"}, 1, "**Error: --json needs a file name\n" + usage()},
      {{"--json", ""}, 1, "**Error: --json needs a file name\n" + usage()},
      {{"--json="}, 1, "**Error: --json= needs a file name\n" + usage()},
      {{"--help"}, 0, ""},
      {{"-h"}, 0, ""},
      {{"-?"}, 0, ""},
  };
  for (const Case& c : cases) {
    const auto result = run_quorvex(c.arguments, dir.path);
    EXPECT_EQ(result.exit_status, c.exit_status) << c.arguments[0];
    if (!c.output.empty()) {
      EXPECT_EQ(result.output, c.output) << c.arguments[0];
    } else {
      EXPECT_EQ(result.output.rfind(usage(), 0), 0u) << c.arguments[0];
      // The listing names every keyword, one row each.
      EXPECT_NE(result.output.find("\n  NUMNUMARRAYS     1 to 65535 "),
                std::string::npos);
      EXPECT_NE(result.output.find("\n  JSONFILE "), std::string::npos);
    }
  }
  // -c FILE with a space reads the file like -cFILE.
  const auto spaced = run_quorvex({"-c", "ok.cmd"}, dir.path);
  EXPECT_EQ(spaced.exit_status, 0);
  EXPECT_TRUE(test_support::ends_with(spaced.output, "...done...\n")) << spaced.output;
}

// Whole reports of a table of command files, timing figures masked, against
// the reports kept beside this test. Console warnings are left out: whether
// a pass this short measures a tick at all depends on the machine.
TEST(EndToEnd, WholeReportsOfCommandFiles) {
  const std::filesystem::path reports =
      std::filesystem::path(QUORVEX_SOURCE_DIR) / "tests/harness/reports";
  int compared = 0;
  for (const auto& item : std::filesystem::directory_iterator(reports)) {
    if (item.path().extension() != ".cmd") continue;
    TempDir dir;
    const std::string name = item.path().filename().string();
    std::filesystem::copy_file(item.path(), dir.path / name);
    const auto result = run_quorvex({"-c" + name}, dir.path);
    std::string actual = mask_report(result.output);
    if (std::filesystem::exists(dir.path / "out.txt")) {
      actual += "--- out.txt\n" + mask_report(read_file(dir.file("out.txt")));
    }
    actual += "--- exit " + std::to_string(result.exit_status) + "\n";
    std::filesystem::path expected_path = item.path();
    expected_path.replace_extension(".expected");
    EXPECT_EQ(actual, read_file(expected_path.string())) << name;
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

TEST(EndToEnd, CustomRunReportWithAllStatsAndOutputFile) {
  TempDir dir;
  const auto result = run_commands(
      dir,
      "CUSTOMRUN=T\nDONUMSORT=T\nALLSTATS=T\nNUMNUMARRAYS=2\nNUMARRAYSIZE=1000\n"
      "MINSECONDS=0\nOUTFILE=report.txt\n");
  ASSERT_EQ(result.exit_status, 0) << result.output;
  const std::string& output = result.output;
  const std::vector<std::string> lines = split_lines(output);
  ASSERT_EQ(lines.size(), 21u) << result.output;
  EXPECT_EQ(lines[7], "");
  expect_lines(
      lines, 8,
      {"========== ALL STATISTICS ==========",
       "\\*\\*(Sun|Mon|Tue|Wed|Thu|Fri|Sat) [A-Z][a-z]{2} [ 1-3][0-9] "
       "[0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}",
       "\\*\\*.+", "\\*\\*(GCC|Clang)", "\\*\\*ver [0-9]+\\.[0-9]+\\.[0-9]+",
       "\\*\\*Sizeof: int:4 short:2 long:[48]", "====================================",
       "NUMERIC SORT:  Iterations/sec\\.: %f  Index: %f", "  Standard Deviation: %f",
       "  Number of runs: ([5-9]|10)", "  Number of arrays: 2", "  Array size: 1000",
       "\\.\\.\\.done\\.\\.\\."});
  // The file holds exactly the report rows: everything but "...done...".
  const std::string report = read_file(dir.file("report.txt"));
  EXPECT_EQ(report + "...done...\n", output);
}

TEST(EndToEnd, OverallSectionUsesTheFixedExponents) {
  TempDir dir;
  const auto result = run_commands(
      dir,
      "DOSTRINGSORT=F\nDOBITFIELD=F\nDOEMF=F\nDOFOUR=F\nDOASSIGN=F\nDOIDEA=F\n"
      "DOHUFF=F\nDONNET=F\nDOLU=F\nNUMNUMARRAYS=3\nMINSECONDS=1\n");
  ASSERT_EQ(result.exit_status, 0) << result.output;
  const std::vector<std::string> lines = split_lines(result.output);
  ASSERT_EQ(lines.size(), 15u) << result.output;
  expect_lines(lines, 8,
               {"NUMERIC SORT:  Iterations/sec\\.: %f  Index: %f",
                "\\.\\.\\.done\\.\\.\\.", "===========OVERALL============",
                "INTEGER INDEX: %f", "FLOATING-POINT INDEX: 1\\.000000",
                " \\(90 MHz Dell Pentium = 1\\.00\\)", "=============================="});
  const double index = std::stod(lines[8].substr(lines[8].find("Index: ") + 7));
  const double integer_index = std::stod(lines[11].substr(15));
  EXPECT_GT(index, 0.0);
  EXPECT_NEAR(integer_index, std::pow(index, 0.142857), 1e-6);
}

TEST(EndToEnd, CalibrationLimitEndsTheRun) {
  TempDir dir;
  // One-element arrays never make a pass take a tick.
  const auto result = run_commands(dir, "NUMARRAYSIZE=1\nOUTFILE=report.txt\n");
  EXPECT_EQ(result.exit_status, 1);
  // The message is a line of its own, not a continuation of the name row.
  const std::string tail = "NUMERIC SORT:\nCPU:NSORT -- NUMNUMARRAYS hit.\n";
  EXPECT_TRUE(test_support::ends_with(result.output, tail)) << result.output;
  // The unfinished name row never reaches the file.
  const std::string report = read_file(dir.file("report.txt"));
  EXPECT_EQ(report.find("NUMERIC SORT"), std::string::npos);
  EXPECT_EQ(report.back(), '\n');
}

TEST(EndToEnd, BlockThatCannotBeHadEndsWithTheErrorBlock) {
  TempDir dir;
  // 4294967295 elements of 4 bytes do not fit any block the allocator takes.
  const auto result = run_commands(dir, "NUMARRAYSIZE=4294967295\nNUMNUMARRAYS=1\n");
  EXPECT_EQ(result.exit_status, 1);
  const std::string tail =
      "NUMERIC SORT:\nERROR CONDITION\nContext: CPU:Numeric Sort\nCode: 1\n";
  EXPECT_TRUE(test_support::ends_with(result.output, tail)) << result.output;
}

TEST(EndToEnd, SettingsOutsideTheDataModelAreRefusedBeforeTheBanner) {
  struct Case {
    const char* commands;
    const char* output;
  };
  const Case cases[] = {
      {"NUMARRAYSIZE=0\n",
       "**Setting out of range: NUMARRAYSIZE=0 (accepted: 1 to 4294967295)\n"},
      {"NUMNUMARRAYS=65536\n",
       "**Setting out of range: NUMNUMARRAYS=65536 (accepted: 1 to 65535)\n"},
      {"NUMNUMARRAYS=70000\nOUTFILE=report.txt\n",
       "**Setting out of range: NUMNUMARRAYS=70000 (accepted: 1 to 65535)\n"},
      {"ALIGN=4294967295\n",
       "**Setting out of range: ALIGN=4294967295 (accepted: 0 to 16777216, a multiple of "
       "8)\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const auto result = run_commands(dir, c.commands);
    EXPECT_EQ(result.exit_status, 1) << c.commands;
    EXPECT_EQ(result.output, c.output);
    // Nothing is created for a run refused before the banner.
    EXPECT_FALSE(std::filesystem::exists(dir.path / "report.txt")) << c.commands;
  }
}

TEST(EndToEnd, OutputFileThatCannotBeOpenedEndsTheRun) {
  TempDir dir;
  const auto result = run_commands(dir, "OUTFILE=no-such-dir/report.txt\n");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.output,
            "**Error opening output file: no-such-dir/report.txt (No such file or "
            "directory)\n");
}

// Runs quorvex in `dir` with `arguments` after -crun.cmd and `environment`;
// both streams captured.
test_support::ProcessResult run_in(const TempDir& dir,
                                   const std::vector<std::string>& arguments,
                                   const std::vector<std::string>& environment = {}) {
  test_support::ProcessOptions options;
  options.arguments = {"-crun.cmd"};
  options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
  options.environment = environment;
  options.directory = dir.path;
  return test_support::run_process(QUORVEX_BINARY, options);
}

// Runs `command` under script, which gives it a terminal; what the terminal
// showed.
std::string on_a_terminal(const TempDir& dir, const std::string& command) {
  test_support::ProcessOptions options;
  options.arguments = {"-q", "-e", "-c", command, "/dev/null"};
  options.directory = dir.path;
  options.errors = test_support::ProcessOptions::Errors::merge;
  return test_support::run_process("script", options).out;
}

// Warnings and progress go to standard error: before the banner for the
// conditions of the measurement, and only on a terminal for progress.
TEST(EndToEnd, WarningsAndProgressOnStandardError) {
  TempDir dir;
  write_file(dir.file("governor"), "powersave\n");
  write_file(
      dir.file("run.cmd"),
      "CUSTOMRUN=T\nDONUMSORT=T\nNUMNUMARRAYS=1\nNUMARRAYSIZE=100\nMINSECONDS=0\n");
  const std::vector<std::string> fake = {"QUORVEX_TEST_GOVERNOR_FILE=governor"};
  const std::string binary = "'" QUORVEX_BINARY "' -crun.cmd";
  const std::string warning =
      "**WARNING: the CPU frequency governor is powersave, not performance: the clock "
      "speed may change during the run\n";

  // Redirected: the warning before the banner, no progress at all.
  const test_support::ProcessResult run = run_in(dir, {}, fake);
  const std::string& errors = run.err;
  EXPECT_NE(errors.find(warning), std::string::npos) << errors;
  EXPECT_EQ(errors.find(" [test "), std::string::npos) << errors;
  const std::string& report = run.out;
  EXPECT_EQ(report.find("WARNING: the CPU"), std::string::npos);
  // The record's machine block reads the same governor file as the warning.
  const test_support::ProcessResult recorded = run_in(dir, {"--json=r.json"}, fake);
  EXPECT_EQ(recorded.exit_status, 0) << recorded.err;
  EXPECT_NE(test_support::read_file(dir.file("r.json")).find("\"governor\": \"powersave\""),
            std::string::npos);

  // QUIET=T and --quiet silence them.
  write_file(dir.file("quiet.cmd"), "QUIET=T\n");
  EXPECT_EQ(run_in(dir, {"-cquiet.cmd"}, fake).err, "");
  EXPECT_EQ(run_in(dir, {"--quiet"}, fake).err, "");

  // On a terminal (script gives the run one): the progress line is drawn
  // after the test's name and erased before its result.
  if (!test_support::program_available("script")) {
    GTEST_SKIP() << "no script command to give the run a terminal";
  }
  const std::string screen = on_a_terminal(dir, binary);
  const std::size_t name = screen.find("NUMERIC SORT:");
  ASSERT_NE(name, std::string::npos) << screen;
  const std::string line = "\033[K [test 1 of 1 NUMERIC SORT: run 1 of 5-10";
  const std::size_t progress = screen.find(line, name);
  const std::size_t result = screen.find("  Iterations/sec.: ", name);
  ASSERT_NE(progress, std::string::npos) << screen;
  ASSERT_NE(result, std::string::npos) << screen;
  EXPECT_LT(progress, result);
  EXPECT_EQ(screen.compare(result - 3, 3, "\033[K"), 0) << screen;

  // With the report redirected, the line alone names the test.
  const std::string alone = on_a_terminal(dir, binary + " >/dev/null");
  EXPECT_NE(alone.find(line), std::string::npos) << alone;
}

// A maths library that is plainly wrong (every pow, cos, sin and exp moved
// by a million ulps) makes the floating-point workloads fail their own
// checks: the report says so after each test and the run ends with 2. Moved
// by one ulp, as another correct library might, the report is unchanged.
TEST(EndToEnd, FailedValidationIsReportedAndEndsWithStatusTwo) {
#ifdef QUORVEX_SANITIZED
  GTEST_SKIP() << "a preloaded library cannot come before the sanitizer runtime";
#else
  TempDir dir;
  write_file(dir.file("run.cmd"),
             "CUSTOMRUN=T\nDOFOUR=T\nDONUMSORT=T\nFOURSIZE=10\nNUMNUMARRAYS=1\n"
             "NUMARRAYSIZE=100\nMINSECONDS=0\nOUTFILE=report.txt\n");
  // Standard output, then "exit N" with the exit status.
  const auto run = [&dir](std::vector<std::string> environment) {
    environment.push_back("LD_PRELOAD=" QUORVEX_ULP_SHIM);
    const test_support::ProcessResult result = run_in(dir, {"--quiet"}, environment);
    return result.out + "exit " + std::to_string(result.exit_status) + "\n";
  };
  const std::string wrong = run({"QUORVEX_ULP_SHIM_STEPS=1000000"});
  const std::size_t failed = wrong.find("\n**VALIDATION FAILED: FOURIER -- ");
  ASSERT_NE(failed, std::string::npos) << wrong;
  EXPECT_LT(wrong.find("\nFOURIER:  Iterations/sec.: "), failed);
  EXPECT_EQ(wrong.find("VALIDATION FAILED: NUMERIC SORT"), std::string::npos);
  EXPECT_TRUE(test_support::ends_with(wrong, "...done...\nexit 2\n")) << wrong;
  // The line is part of the report: the output file has it too.
  EXPECT_NE(read_file(dir.file("report.txt")).find("**VALIDATION FAILED: FOURIER -- "),
            std::string::npos);

  const std::string close = run({});
  EXPECT_EQ(close.find("VALIDATION"), std::string::npos) << close;
  EXPECT_TRUE(test_support::ends_with(close, "...done...\nexit 0\n")) << close;
  const auto off = run_commands(dir,
                                "CUSTOMRUN=T\nDONUMSORT=T\nVALIDATE=F\n"
                                "NUMNUMARRAYS=1\nNUMARRAYSIZE=100\nMINSECONDS=0\n");
  EXPECT_EQ(off.exit_status, 0);
#endif
}

}  // namespace
