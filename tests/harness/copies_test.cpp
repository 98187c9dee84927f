// Multi-copy runs: the count's range, the report's copy lines, and the built
// executable with one copy, with copies in lockstep, pinned, and killed.
#include "harness/copies.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "harness/command_file.h"
#include "harness/keywords.h"
#include "harness/report.h"
#include "harness/run_options.h"
#include "support/affinity.h"
#include "test_support.h"

namespace {

using test_support::mask_report;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

struct Outcome {
  int exit_status;  // -1 when quorvex did not exit normally
  std::string output;
  std::string errors;  // standard error, also passed on to this test's log
};

// Runs quorvex -crun.cmd `arguments` in `dir`. `prefix` is what a shell line
// would put before it: NAME=VALUE words for the environment, then a program
// that starts quorvex (such as "taskset -c 0").
Outcome run_with(const TempDir& dir, const std::string& prefix,
                 const std::string& commands,
                 const std::vector<std::string>& arguments = {}) {
  write_file(dir.file("run.cmd"), commands);
  test_support::ProcessOptions options;
  options.directory = dir.path;
  std::istringstream words(prefix);
  std::vector<std::string> launcher;
  for (std::string word; words >> word;) {
    if (launcher.empty() && word.find('=') != std::string::npos) {
      options.environment.push_back(word);
    } else {
      launcher.push_back(word);
    }
  }
  launcher.push_back(QUORVEX_BINARY);
  options.arguments.assign(launcher.begin() + 1, launcher.end());
  options.arguments.push_back("-crun.cmd");
  options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
  const test_support::ProcessResult result =
      test_support::run_process(launcher.front(), options);
  std::fputs(result.err.c_str(), stderr);
  return {result.exit_status, result.out, result.err};
}

// The processes whose parent is this one; killed and reaped, so that a
// failing test leaves nothing behind either.
std::vector<int> reap_children() {
  std::vector<int> children;
  const std::string self = std::to_string(getpid());
  std::error_code error;
  for (std::filesystem::directory_iterator entry("/proc", error), end;
       !error && entry != end; entry.increment(error)) {
    const std::string stat = read_file((entry->path() / "stat").string());
    // pid (name) state ppid ...
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) continue;
    std::istringstream fields(stat.substr(name_end + 1));
    std::string state, parent;
    fields >> state >> parent;
    if (parent == self) children.push_back(std::stoi(stat));
  }
  for (const int pid : children) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  return children;
}

bool taskset_works() {
  test_support::ProcessOptions options;
  options.arguments = {"-c", "0", "true"};
  return test_support::run_process("taskset", options).exit_status == 0;
}

// Two tests, sized small, with the header block and an output file.
const std::string two_tests =
    "CUSTOMRUN=T\nDONUMSORT=T\nDOFOUR=T\nALLSTATS=T\nOUTFILE=out.txt\nMINSECONDS=0\n"
    "GLOBALMINTICKS=0\nNUMNUMARRAYS=1\nNUMARRAYSIZE=2000\nFOURSIZE=20\n";

// One line of the lockstep log: copy, run, start and end (ns), CPU.
struct LoggedRun {
  int copy;
  int run;
  long long start;
  long long end;
  int cpu;
};

std::vector<LoggedRun> read_log(const std::string& path) {
  std::vector<LoggedRun> runs;
  std::istringstream lines(read_file(path));
  LoggedRun run{};
  while (lines >> run.copy >> run.run >> run.start >> run.end >> run.cpu) {
    runs.push_back(run);
  }
  return runs;
}

TEST(Copies, CountsOutsideTheRangeAreRefused) {
  TempDir dir;
  const std::string file = dir.file("copies.cmd");
  struct Case {
    std::string file_text;  // written to the file that "-c@" names
    std::vector<std::string> arguments;
    ArgumentsVerdict verdict;
    std::string output;
    std::int32_t copies;  // when accepted
  };
  const std::string refused = "**Setting out of range: COPIES=";
  const Case cases[] = {
      {"COPIES=1025\n",
       {"-c@"},
       ArgumentsVerdict::run,
       refused + "1025 (accepted: 0 to 1024)\n",
       0},
      {"COPIES=-1\n",
       {"-c@"},
       ArgumentsVerdict::run,
       refused + "-1 (accepted: 0 to 1024)\n",
       0},
      {"",
       {"--copies=2000"},
       ArgumentsVerdict::run,
       refused + "2000 (accepted: 0 to 1024)\n",
       0},
      {"",
       {"--copies=-3"},
       ArgumentsVerdict::run,
       refused + "-3 (accepted: 0 to 1024)\n",
       0},
      {"",
       {"--copies=abc"},
       ArgumentsVerdict::bad,
       "**Error: --copies= needs a number of copies, not \"abc\"\n",
       0},
      {"",
       {"--copies="},
       ArgumentsVerdict::bad,
       "**Error: --copies= needs a number of copies, not \"\"\n",
       0},
      {"", {"--copies=1024"}, ArgumentsVerdict::run, "", 1024},
      {"", {"--copies=0"}, ArgumentsVerdict::run, "", 0},
      {"", {}, ArgumentsVerdict::run, "", 1},
      // The last value given wins, from a file or from the option.
      {"COPIES=4\n", {"-c@", "--copies=2"}, ArgumentsVerdict::run, "", 2},
      {"COPIES=4\nPINCOPIES=T\n", {"--copies=2", "-c@"}, ArgumentsVerdict::run, "", 4},
  };
  bool pinned = false;
  for (const Case& c : cases) {
    RunSettings settings = test_support::fresh_run_settings();
    std::vector<std::string> words = {"quorvex"};
    write_file(file, c.file_text);
    for (const std::string& argument : c.arguments) {
      words.push_back(argument == "-c@" ? "-c" + file : argument);
    }
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    ::testing::internal::CaptureStdout();
    const ArgumentsVerdict verdict =
        handle_arguments(settings, static_cast<int>(argv.size()), argv.data());
    if (verdict == ArgumentsVerdict::run) report_bad_settings(settings);
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(verdict, c.verdict) << words.back();
    EXPECT_EQ(output, c.output) << words.back();
    if (c.output.empty()) {
      EXPECT_EQ(settings.copies, c.copies) << words.back();
    }
    pinned = settings.pin_copies == 1;
  }
  EXPECT_TRUE(pinned);  // the last case's file sets PINCOPIES
}

// Each copy's mean is taken over the runs whose sums were kept, so the copies'
// means add up to the mean of the kept sums; of two runs with the same sum,
// each is taken once.
TEST(Copies, ReportHeaderLineAndCopyMeans) {
  OutputFile output;
  ::testing::internal::CaptureStdout();
  print_all_stats_header(output, 3);
  const std::string three = ::testing::internal::GetCapturedStdout();
  ::testing::internal::CaptureStdout();
  print_all_stats_header(output, 1);
  const std::string one = ::testing::internal::GetCapturedStdout();
  const std::size_t sizes_end = three.find('\n', three.find("**Sizeof: "));
  ASSERT_NE(sizes_end, std::string::npos) << three;
  EXPECT_EQ(three.substr(sizes_end + 1),
            "**Copies: 3\n====================================\n");
  EXPECT_EQ(one.find("Copies"), std::string::npos) << one;

  TestResult result;
  result.copy_scores = {{5, 16, 12, 10, 9, 11}, {5, 14, 8, 11, 10, 9}};
  result.confidence.scores = {10, 30, 20, 21, 19, 20};
  const int kept_runs[5] = {2, 3, 4, 5, 1};  // kept sums 20, 21, 19, 20, 30
  std::copy(kept_runs, kept_runs + 5, result.confidence.kept_runs);
  result.confidence.mean = 22.0;
  result.detail_lines = {"  Number of arrays: 0\n"};
  ::testing::internal::CaptureStdout();
  print_test_result(output, result, true);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "  Iterations/sec.: 22.000000  Index: 0.000000\n"
            "  Standard Deviation: 0.000000\n  Number of runs: 6\n"
            "  Copy mean scores: 11.600000 10.400000\n  Number of arrays: 0\n");
}

// One copy is today's run: the same report, line for line, however it was
// asked for (timing figures masked).
TEST(Copies, OneCopyReportIsTheReportWithoutTheKeyword) {
  TempDir plain_dir;
  const Outcome plain = run_with(plain_dir, "", two_tests);
  ASSERT_EQ(plain.exit_status, 0) << plain.output;
  const std::string expected = mask_report(plain.output) + "---\n" +
                               mask_report(read_file(plain_dir.file("out.txt")));
  const std::vector<int> cpus = affinity_cpus();
  ASSERT_FALSE(cpus.empty());
  struct Case {
    std::string prefix;
    std::string commands;
    std::string argument;
  };
  std::vector<Case> cases = {
      {"", "COPIES=1\n", ""},
      {"", "COPIES=3\n", "--copies=1"},
      {"QUORVEX_TEST_LOCKSTEP_LOG=log.txt", "COPIES=1\nPINCOPIES=T\n", ""},
  };
  // COPIES=0 with a single CPU allowed: one copy.
  if (taskset_works()) {
    cases.push_back({"taskset -c " + std::to_string(cpus[0]), "COPIES=0\n", ""});
  }
  for (const Case& c : cases) {
    TempDir dir;
    const Outcome outcome =
        run_with(dir, c.prefix, two_tests + c.commands,
                 c.argument.empty() ? std::vector<std::string>{}
                                    : std::vector<std::string>{c.argument});
    EXPECT_EQ(outcome.exit_status, 0) << c.commands;
    EXPECT_EQ(mask_report(outcome.output) + "---\n" +
                  mask_report(read_file(dir.file("out.txt"))),
              expected)
        << c.prefix << " " << c.commands;
    // One copy runs in this process: no copy ever logs a run.
    EXPECT_FALSE(std::filesystem::exists(dir.path / "log.txt")) << c.commands;
  }
}

// Three copies (more than this machine may have CPUs): every run starts in
// all copies only after every copy has ended the run before it; the report
// shows the count and each copy's mean.
TEST(Copies, CopiesRunInLockstepAndReportEachCopy) {
  TempDir dir;
  const Outcome outcome = run_with(dir, "QUORVEX_TEST_LOCKSTEP_LOG=log.txt",
                                   "CUSTOMRUN=T\nDONUMSORT=T\nALLSTATS=T\nMINSECONDS=0\n"
                                   "NUMNUMARRAYS=2\nNUMARRAYSIZE=20000\nCOPIES=3\n");
  ASSERT_EQ(outcome.exit_status, 0) << outcome.output;
  EXPECT_NE(outcome.output.find("\n**Copies: 3\n====="), std::string::npos)
      << outcome.output;
  const std::regex block(
      "\nNUMERIC SORT:  Iterations/sec\\.: [0-9.]+  Index: [0-9.]+\n"
      "  Standard Deviation: [0-9.]+\n  Number of runs: ([0-9]+)\n"
      "  Copy mean scores: [0-9]+\\.[0-9]{6} [0-9]+\\.[0-9]{6} [0-9]+\\.[0-9]{6}\n"
      "  Number of arrays: 2\n  Array size: 20000\n");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(outcome.output, match, block)) << outcome.output;
  const int runs = std::stoi(match[1]);

  const std::vector<LoggedRun> log = read_log(dir.file("log.txt"));
  ASSERT_EQ(log.size(), static_cast<std::size_t>(3 * runs));
  std::map<int, long long> last_end;     // by run: the latest end of any copy
  std::map<int, long long> first_start;  // by run: the earliest start
  std::map<int, int> runs_of_copy;
  for (const LoggedRun& run : log) {
    EXPECT_LE(run.start, run.end);
    ++runs_of_copy[run.copy];
    last_end[run.run] = std::max(last_end[run.run], run.end);
    if (first_start.count(run.run) == 0 || run.start < first_start[run.run]) {
      first_start[run.run] = run.start;
    }
  }
  EXPECT_EQ(runs_of_copy, (std::map<int, int>{{1, runs}, {2, runs}, {3, runs}}));
  for (int run = 1; run < runs; ++run) {
    EXPECT_LT(last_end[run], first_start[run + 1]) << "run " << run;
  }
}

TEST(Copies, WarningWhenCopiesOutnumberTheCpus) {
  const struct {
    int copies;
    int cpus;
    const char* text;
  } cases[] = {
      {1, 1, ""},
      {2, 2, ""},
      {8, 0, ""},  // the mask could not be read
      {3, 2, "3 copies on 2 CPUs: copies share CPUs and their scores are not comparable"},
      {1024, 2,
       "1024 copies on 2 CPUs: copies share CPUs and their scores are not comparable"},
  };
  for (const auto& c : cases) EXPECT_EQ(copies_warning(c.copies, c.cpus), c.text);
}

// Two copies on one CPU: warned before the banner and kept in the record;
// their scores from a tick or two get the few-ticks warning.
TEST(Copies, CopiesOnTooFewCpusAndTheirTicksAreWarnedAbout) {
  if (!taskset_works()) GTEST_SKIP() << "needs taskset";
  TempDir dir;
  const std::vector<int> cpus = affinity_cpus();
  ASSERT_FALSE(cpus.empty());
  const Outcome outcome = run_with(
      dir, "taskset -c " + std::to_string(cpus[0]),
      "CUSTOMRUN=T\nDONUMSORT=T\nMINSECONDS=0\nNUMNUMARRAYS=1\nNUMARRAYSIZE=2000\n"
      "COPIES=2\n",
      {"--json=r.json"});
  ASSERT_EQ(outcome.exit_status, 0) << outcome.output;
  const std::string warning =
      "2 copies on 1 CPUs: copies share CPUs and their scores are not comparable";
  const std::string& errors = outcome.errors;
  EXPECT_NE(errors.find("**WARNING: " + warning + "\n"), std::string::npos) << errors;
  const std::string ticks = "**WARNING: NUMERIC SORT: scores from as few as ";
  EXPECT_NE(outcome.output.find(ticks), std::string::npos) << outcome.output;
  const std::string record = read_file(dir.file("r.json"));
  EXPECT_NE(record.find('"' + warning + '"'), std::string::npos) << record;
  EXPECT_NE(record.find("\"NUMERIC SORT: scores from as few as "), std::string::npos);
}

// COPIES=0 is one copy per CPU of the affinity mask; PINCOPIES keeps copy k
// on the k-th of them.
TEST(Copies, CopiesZeroAndPinningFollowTheAffinityMask) {
  const std::vector<int> cpus = affinity_cpus();
  if (cpus.size() < 2 || !taskset_works()) GTEST_SKIP() << "needs two CPUs and taskset";
  TempDir dir;
  const std::string mask = std::to_string(cpus[0]) + "," + std::to_string(cpus[1]);
  const Outcome outcome =
      run_with(dir, "QUORVEX_TEST_LOCKSTEP_LOG=log.txt taskset -c " + mask,
               "CUSTOMRUN=T\nDONUMSORT=T\nALLSTATS=T\nMINSECONDS=0\nNUMNUMARRAYS=1\n"
               "NUMARRAYSIZE=20000\nCOPIES=0\nPINCOPIES=T\n");
  ASSERT_EQ(outcome.exit_status, 0) << outcome.output;
  EXPECT_NE(outcome.output.find("\n**Copies: 2\n"), std::string::npos) << outcome.output;
  const std::vector<LoggedRun> log = read_log(dir.file("log.txt"));
  ASSERT_GE(log.size(), 10u);
  for (const LoggedRun& run : log) {
    ASSERT_TRUE(run.copy == 1 || run.copy == 2);
    EXPECT_EQ(run.cpu, cpus[static_cast<std::size_t>(run.copy - 1)])
        << "copy " << run.copy;
  }
}

// A copy that ends mid-test ends the run: the copy and the test are named,
// status 1, the output file keeps the finished test, and no copy is left.
TEST(Copies, CopyThatEndsEndsTheRunAndNoCopyRemains) {
  // Copies left running or unreaped by quorvex become this process's.
  // (An emulator such as qemu-user may not offer it.)
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    GTEST_SKIP() << "this system cannot make the test a child subreaper";
  }
  struct Case {
    const char* prefix;
    std::string commands;
    const char* tail;  // regular expression for the end of the console output
    bool numeric_sort_in_file;
  };
  const Case cases[] = {
      {"QUORVEX_TEST_KILL_COPY=2:3:5", two_tests + "COPIES=3\n",
       "\nFOURIER:\n\\*\\*Copy 2 of 3 ended during FOURIER \\(killed by signal 9\\)\n$",
       true},
      {"QUORVEX_TEST_KILL_COPY=1:1", two_tests + "COPIES=2\n",
       "\nNUMERIC SORT:\n\\*\\*Copy 1 of 2 ended during NUMERIC SORT \\(killed by signal "
       "9\\)\n$",
       false},
      // A size no block can hold fails in every copy; one copy's message is shown.
      {"", two_tests + "NUMARRAYSIZE=4294967295\nCOPIES=4\n",
       "\nNUMERIC SORT:\nERROR CONDITION\nContext: CPU:Numeric Sort\nCode: 1\n"
       "\\*\\*Copy [1-4] of 4 ended during NUMERIC SORT \\(fatal error\\)\n$",
       false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const Outcome outcome = run_with(dir, c.prefix, c.commands);
    EXPECT_EQ(outcome.exit_status, 1) << c.prefix;
    EXPECT_TRUE(std::regex_search(outcome.output, std::regex(c.tail))) << outcome.output;
    EXPECT_EQ(reap_children(), std::vector<int>{}) << c.prefix;
    const std::string file = read_file(dir.file("out.txt"));
    EXPECT_EQ(file.find("NUMERIC SORT:  Iterations/sec.: ") != std::string::npos,
              c.numeric_sort_in_file)
        << file;
    EXPECT_EQ(file.find("FOURIER"), std::string::npos) << file;
    EXPECT_EQ(file.back(), '\n');
  }
}

}  // namespace
