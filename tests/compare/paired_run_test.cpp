// quorvex-compare --run A B against stand-in workers (tests/compare/
// fake_worker.py): refusals, failing workers, the block order and counts
// read from the workers' log, verdicts, the outputs and a clean stop.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "compare/paired_rule.h"
#include "compare_fixtures.h"
#include "test_support.h"

namespace {

using test_support::TempDir;

const std::string fake_worker = QUORVEX_SOURCE_DIR "/tests/compare/fake_worker.py";

// A worker executable that sets `environment` ("NAME=VALUE" lines) and
// then runs `program`: the way one side gets test settings the other has not.
std::string wrapper(const TempDir& dir, const std::string& name,
                    const std::vector<std::string>& environment,
                    const std::string& program = fake_worker) {
  std::string script = "#!/bin/sh\n";
  for (const std::string& entry : environment) script += "export " + entry + "\n";
  script += "exec '" + program + "' \"$@\"\n";
  const std::string path = dir.file(name);
  test_support::write_file(path, script);
  chmod(path.c_str(), 0755);
  return path;
}

struct Paired {
  compare_fixtures::Run run;
  std::vector<std::string> log;  // "PID REQUEST" lines of both workers
};

Paired run_paired(const TempDir& dir, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment = {}, int signal = 0,
                  const std::string& signal_after = "") {
  test_support::ProcessOptions options;
  options.arguments = {"--run"};
  options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
  options.directory = dir.path;
  options.environment = environment;
  options.environment.push_back("QUORVEX_TEST_WORKER_LOG=" + dir.file("workers.log"));
  options.deadline_seconds = 60;
  options.signal = signal;
  const std::string log_path = dir.file("workers.log");
  if (signal != 0) {
    options.signal_when = [log_path, signal_after] {
      std::ifstream log(log_path);
      std::stringstream text;
      text << log.rdbuf();
      return text.str().find(signal_after) != std::string::npos;
    };
  }
  const test_support::ProcessResult process =
      test_support::run_process(QUORVEX_COMPARE_BINARY, options);
  Paired paired{{process.exit_status, process.out, process.err}, {}};
  std::ifstream log(log_path);
  for (std::string line; std::getline(log, line);) paired.log.push_back(line);
  return paired;
}

// Every worker that wrote to the log has gone (and was reaped).
void expect_no_worker_left(const Paired& paired) {
  std::set<long> pids;
  for (const std::string& line : paired.log) pids.insert(std::stol(line));
  for (long pid : pids) {
    EXPECT_EQ(kill(static_cast<pid_t>(pid), 0), -1)
        << "worker " << pid << " is still there";
  }
}

// The score requests of the log as "A numeric-sort 7" / "B ...": workers
// are started in pairs, A's first, so every other greeting is A's.
std::vector<std::string> scores_by_side(const Paired& paired) {
  std::vector<std::string> scores;
  std::set<std::string> a_pids;
  int hellos = 0;
  for (const std::string& line : paired.log) {
    const std::size_t space = line.find(' ');
    const std::string pid = line.substr(0, space);
    const std::string request = line.substr(space + 1);
    if (request.rfind("hello ", 0) == 0 && hellos++ % 2 == 0) a_pids.insert(pid);
    if (request.rfind("score ", 0) != 0) continue;
    std::istringstream words(request.substr(6));
    std::string test, count;
    words >> test >> count;
    scores.push_back((a_pids.count(pid) != 0 ? "A " : "B ") + test + " " + count);
  }
  return scores;
}

TEST(PairedRun, BadOptionsExitWithOneAndUsage) {
  TempDir dir;
  const struct {
    std::vector<std::string> arguments;  // after --run
    const char* error;
  } cases[] = {
      {{fake_worker}, "quorvex-compare: --run needs two quorvex executables, A and B\n"},
      {{fake_worker, fake_worker, "--resolution=0"},
       "quorvex-compare: --resolution= takes a percentage above 0 and at most 50: 0\n"},
      {{fake_worker, fake_worker, "--max-seconds=soon"},
       "quorvex-compare: --max-seconds= takes seconds above 0 and at most 86400: soon\n"},
      {{fake_worker, fake_worker, "--score-seconds=4000"},
       "quorvex-compare: --score-seconds= takes seconds above 0 and at most 3600: "
       "4000\n"},
      {{fake_worker, fake_worker, "--cpu=-1"},
       "quorvex-compare: --cpu= takes a CPU number or none: -1\n"},
      {{fake_worker, fake_worker, "--bogus"},
       "quorvex-compare: unknown option with --run: --bogus\n"},
  };
  for (const auto& c : cases) {
    const Paired paired = run_paired(dir, c.arguments);
    EXPECT_EQ(paired.run.status, 1) << c.error;
    EXPECT_EQ(paired.run.err.rfind(c.error, 0), 0u) << paired.run.err;
    EXPECT_NE(paired.run.err.find("Usage: quorvex-compare --run A B"), std::string::npos);
    EXPECT_TRUE(paired.log.empty());
  }
  const Paired help = run_paired(dir, {"--help"});
  EXPECT_EQ(help.run.status, 0);
  EXPECT_EQ(help.run.out.rfind("Usage: quorvex-compare --run A B", 0), 0u)
      << help.run.out;
}

TEST(PairedRun, RefusesOrStopsOnBuildsAndWorkersThatFail) {
  const struct {
    const char* name;
    std::vector<std::string> b_environment;  // B's own settings
    std::vector<std::string> options;
    std::string error;  // after "quorvex-compare: ", B's path as PATH_B
  } cases[] = {
      {"other work",
       {"QUORVEX_TEST_WORKER_IDENTITY=fourier"},
       {},
       "A (PATH_A) and B (PATH_B) do not do the same work: the expected values of their "
       "self-validation checks differ for fourier"},
      {"failing self-check",
       {"QUORVEX_TEST_WORKER_INVALID=numeric-sort"},
       {},
       "B (PATH_B) failed its self-validation in numeric-sort: expected 1 got 2"},
      {"other sizes",
       {"FAKE_WORKER_SIZES=ARRAYSIZE=200"},
       {},
       "A and B would measure different work in NUMERIC SORT: sizes "
       "ARRAYSIZE=100,NUMARRAYS=7 "
       "in A, ARRAYSIZE=200 in B"},
      {"hanging",
       {"QUORVEX_TEST_WORKER_HANG=score:2"},
       {"--reply-timeout=3"},
       "worker B (PATH_B) did not answer \"score numeric-sort 7 0.5\" within 3 seconds "
       "in "
       "NUMERIC SORT"},
      {"dying",
       {"FAKE_WORKER_DIE=score:2"},
       {},
       "worker B (PATH_B) ended before answering \"score numeric-sort 7 0.5\" in NUMERIC "
       "SORT"},
      {"hanging at hello",
       {"QUORVEX_TEST_WORKER_HANG=hello:1"},
       {"--reply-timeout=3"},
       "worker B (PATH_B) did not answer \"hello 1\" within 3 seconds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string b = wrapper(dir, "b.sh", c.b_environment);
    std::vector<std::string> arguments = {fake_worker, b};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const Paired paired = run_paired(dir, arguments);
    std::string error = c.error;
    for (const auto& [name, path] :
         {std::pair{"PATH_A", fake_worker}, std::pair{"PATH_B", b}}) {
      const std::size_t at = error.find(name);
      if (at != std::string::npos) error.replace(at, 6, path);
    }
    EXPECT_EQ(paired.run.status, 1);
    EXPECT_EQ(paired.run.err, "quorvex-compare: " + error + "\n");
    EXPECT_EQ(paired.run.out, "");
    expect_no_worker_left(paired);
  }
  TempDir dir;
  const Paired missing = run_paired(dir, {fake_worker, dir.file("no-such-quorvex")});
  EXPECT_EQ(missing.run.status, 1);
  EXPECT_EQ(missing.run.err,
            "quorvex-compare: cannot run " + dir.file("no-such-quorvex") +
                "\nquorvex-compare: worker B (" + dir.file("no-such-quorvex") +
                ") ended before answering \"hello 1\"\n");
  expect_no_worker_left(missing);
}

TEST(PairedRun, AgainstItselfSameInAbbaOrderAtOneCount) {
  TempDir dir;
  // B's calibration finds another count, which is one of its sizes: B
  // still scores at A's, the same work.
  const std::string b = wrapper(dir, "b.sh", {"FAKE_WORKER_COUNT=9"});
  const Paired paired =
      run_paired(dir, {fake_worker, b, "--json=paired.json", "--html=paired.html"});
  ASSERT_EQ(paired.run.status, 0) << paired.run.err;
  for (const char* row : {"NUMERIC SORT", "FOURIER"}) {
    const std::size_t at = paired.run.out.find("  " + std::string(row) + " ");
    ASSERT_NE(at, std::string::npos) << paired.run.out;
    const std::string line =
        paired.run.out.substr(at, paired.run.out.find('\n', at) - at);
    EXPECT_TRUE(test_support::ends_with(line, " same")) << line;
  }
  EXPECT_NE(paired.run.out.find("  INTEGER INDEX "), std::string::npos);
  EXPECT_NE(paired.run.out.find("  FLOATING-POINT INDEX "), std::string::npos);
  EXPECT_NE(paired.run.out.find("Comparability: B against A"), std::string::npos);

  // Per test: the warm-up pair A B, then A B B A, B A A B, ... all at the
  // count A's calibration gave, and nothing else between them.
  const std::vector<std::string> scores = scores_by_side(paired);
  ASSERT_FALSE(scores.empty());
  std::size_t i = 0;
  for (const char* test : {"numeric-sort", "fourier"}) {
    const std::string orders[] = {"AB", "ABBA", "BAAB"};
    std::string expected = orders[0];
    std::string seen;
    while (i < scores.size() &&
           scores[i].find(std::string(" ") + test + " ") != std::string::npos) {
      EXPECT_EQ(scores[i].substr(1), std::string(" ") + test + " 7");
      seen += scores[i][0];
      ++i;
    }
    for (std::size_t block = 0; expected.size() < seen.size(); ++block) {
      expected += orders[1 + block % 2];
    }
    EXPECT_EQ(seen, expected) << test;
    EXPECT_GE(seen.size(), 2u + 4u * paired_looks[0]) << test;  // the first look
  }
  EXPECT_EQ(i, scores.size());
  expect_no_worker_left(paired);

  const std::string validated = test_support::command_output(
      "python3 '" QUORVEX_SOURCE_DIR
      "/tests/record/validate_records.py' '" QUORVEX_SOURCE_DIR
      "/docs/paired.schema.json' '" +
      dir.file("paired.json") + "'; echo status $?");
  if (validated.find("status 77") == std::string::npos) {
    EXPECT_NE(validated.find(dir.file("paired.json") + ": valid"), std::string::npos)
        << validated;
  }
  const std::string record = test_support::read_file(dir.file("paired.json"));
  EXPECT_NE(record.find("\"use\": \"warm-up\""), std::string::npos);
  const std::string page = test_support::read_file(dir.file("paired.html"));
  EXPECT_NE(page.find("<svg"), std::string::npos);
  EXPECT_NE(page.find("FOURIER"), std::string::npos);
}

// Blocks are judged by the exact scores when both workers give them, and by
// the tick scores otherwise: here the two disagree on purpose.
TEST(PairedRun, PlantedDifferenceIsDecidedAndDisturbedBlocksRepeated) {
  const struct {
    std::vector<std::string> a, b;  // each side's settings
    const char* verdict;
  } cases[] = {
      {{}, {"QUORVEX_TEST_WORKER_SCORE_SCALE=0.97"}, "slower"},
      {{}, {"QUORVEX_TEST_WORKER_SCORE_SCALE=1.03"}, "faster"},
      {{"FAKE_WORKER_EXACT=1"}, {"FAKE_WORKER_EXACT=1.03"}, "faster"},
      {{"FAKE_WORKER_EXACT=1"}, {"FAKE_WORKER_EXACT=0.97"}, "slower"},
      {{}, {"QUORVEX_TEST_WORKER_SCORE_SCALE=1.03", "FAKE_WORKER_EXACT=0.9"}, "faster"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.b.back());
    TempDir dir;
    const std::string a = wrapper(dir, "a.sh", c.a);
    std::vector<std::string> b_settings = c.b;
    b_settings.push_back("FAKE_WORKER_DISTURBED=3");
    const std::string b = wrapper(dir, "b.sh", b_settings);
    const Paired paired = run_paired(dir, {a, b, "--csv"});
    ASSERT_EQ(paired.run.status, 0) << paired.run.err;
    std::string csv = paired.run.out;
    csv.erase(std::remove(csv.begin(), csv.end(), '\r'),
              csv.end());  // CSV lines end CR LF
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "TEST,A MEAN,B MEAN,B/A,LOW,HIGH,BLOCKS,REPEATED,VERDICT");
    for (const char* test : {"NUMERIC SORT", "FOURIER"}) {
      ASSERT_TRUE(std::getline(lines, line));
      EXPECT_EQ(line.rfind(std::string(test) + ",", 0), 0u) << line;
      EXPECT_TRUE(test_support::ends_with(line, std::string(",") + c.verdict)) << line;
      // A third of B's scores are flagged: some blocks were repeated.
      EXPECT_EQ(line.find(",0," + std::string(c.verdict)), std::string::npos) << line;
    }
  }
}

TEST(PairedRun, EveryBlockDisturbedUntilTheCapIsUnresolvedWithoutRatio) {
  TempDir dir;
  const Paired paired = run_paired(
      dir, {fake_worker, fake_worker, "--max-seconds=0.3", "--csv", "--json=paired.json"},
      {"FAKE_WORKER_DISTURBED=1"});
  ASSERT_EQ(paired.run.status, 0) << paired.run.err;
  const std::size_t at = paired.run.out.find("NUMERIC SORT,");
  ASSERT_NE(at, std::string::npos) << paired.run.out;
  const std::string line = paired.run.out.substr(at, paired.run.out.find('\r', at) - at);
  EXPECT_EQ(line.rfind("NUMERIC SORT,-,-,-,-,-,0,", 0), 0u) << line;
  EXPECT_TRUE(test_support::ends_with(line, ",unresolved")) << line;
  EXPECT_NE(paired.run.out.find("INTEGER INDEX,-,-,-,-,-,,,"), std::string::npos);
  const std::string validated = test_support::command_output(
      "python3 '" QUORVEX_SOURCE_DIR
      "/tests/record/validate_records.py' '" QUORVEX_SOURCE_DIR
      "/docs/paired.schema.json' '" +
      dir.file("paired.json") + "'; echo status $?");
  if (validated.find("status 77") == std::string::npos) {
    EXPECT_NE(validated.find(dir.file("paired.json") + ": valid"), std::string::npos)
        << validated;
  }
}

// A test undecided when its share is spent goes on after the others, with
// the time they left: here NUMERIC SORT's slow scores leave it short of the
// first look, FOURIER decides quickly, and NUMERIC SORT resumes after it.
TEST(PairedRun, UndecidedTestGoesOnWithTheTimeOthersLeft) {
  TempDir dir;
  const Paired paired =
      run_paired(dir,
                 {fake_worker, fake_worker, "--max-seconds=5", "--score-seconds=0.125",
                  "--csv"},
                 {"FAKE_WORKER_DELAY=numeric-sort:0.3"});
  ASSERT_EQ(paired.run.status, 0) << paired.run.err;
  std::vector<std::string> stretches;
  for (const std::string& score : scores_by_side(paired)) {
    const std::string test = score.substr(2, score.rfind(' ') - 2);
    if (stretches.empty() || stretches.back() != test) stretches.push_back(test);
  }
  EXPECT_EQ(stretches, (std::vector<std::string>{"numeric-sort", "fourier", "numeric-sort"}));
  // One row each, in the tests' order.
  const std::size_t sort = paired.run.out.find("NUMERIC SORT,");
  EXPECT_NE(sort, std::string::npos) << paired.run.out;
  EXPECT_GT(paired.run.out.find("FOURIER,"), sort) << paired.run.out;
  expect_no_worker_left(paired);
}

TEST(PairedRun, SignalStopsBetweenScoresWithWhatFinished) {
  TempDir dir;
  const Paired paired = run_paired(dir, {fake_worker, fake_worker, "--json=paired.json"},
                                   {"FAKE_WORKER_DELAY=0.01"}, SIGTERM, "score fourier");
  EXPECT_EQ(paired.run.status, 143) << paired.run.err;
  EXPECT_EQ(paired.run.err, "quorvex-compare: stopped by SIGTERM\n");
  EXPECT_NE(paired.run.out.find("  NUMERIC SORT "), std::string::npos) << paired.run.out;
  EXPECT_NE(paired.run.out.find("Stopped early (stopped by SIGTERM)"), std::string::npos);
  EXPECT_NE(test_support::read_file(dir.file("paired.json"))
                .find("\"stopped\": \"stopped by SIGTERM\""),
            std::string::npos);
  expect_no_worker_left(paired);
}

}  // namespace

// ---- With the real worker: the built quorvex on both sides ----

namespace with_quorvex {

// One small test with a count the command file fixes, short scores, and
// disturbed blocks kept: this shared machine flags most short scores. The
// workers are not pinned, so that the suite's other tests running beside
// this one do not share their CPU with them all the time: a score of an
// eighth of a second that waits for a CPU half the time is no score.
std::vector<std::string> small_run(const TempDir& dir, const std::string& b,
                                   std::vector<std::string> more = {}) {
  test_support::write_file(
      dir.file("small.cmd"),
      "CUSTOMRUN=T\nDONUMSORT=T\nNUMARRAYSIZE=1000\nNUMNUMARRAYS=2\n");
  std::vector<std::string> arguments = {QUORVEX_BINARY,
                                        b,
                                        "-c" + dir.file("small.cmd"),
                                        "--score-seconds=0.125",
                                        "--max-seconds=20",
                                        "--cpu=none",
                                        "--keep-disturbed"};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

TEST(PairedRunWithQuorvex, AgainstItselfAndPlantedDifferences) {
  const struct {
    const char* scale;  // B's scores times this
    const char* resolution;
    const char* verdict;
  } cases[] = {
      // Scores of an eighth of a second are at the mercy of every interruption: A/A is
      // judged at 20%.
      {"1", "--resolution=20", "same"},
      {"0.5", "--resolution=1", "slower"},
      {"2", "--resolution=1", "faster"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    TempDir dir;
    const std::string b =
        wrapper(dir, "b.sh", {std::string("QUORVEX_TEST_WORKER_SCORE_SCALE=") + c.scale},
                QUORVEX_BINARY);
    const Paired paired = run_paired(
        dir, small_run(dir, b, {c.resolution, "--json=" + dir.file("paired.json")}));
    ASSERT_EQ(paired.run.status, 0) << paired.run.err;
    const std::size_t at = paired.run.out.find("  NUMERIC SORT ");
    ASSERT_NE(at, std::string::npos) << paired.run.out;
    const std::string line =
        paired.run.out.substr(at, paired.run.out.find('\n', at) - at);
    EXPECT_TRUE(test_support::ends_with(line, std::string(" ") + c.verdict)) << line;
    // The warm-up pair, then A B B A, B A A B, ...: all at A's count.
    const std::vector<std::string> scores = scores_by_side(paired);
    std::string seen;
    for (const std::string& score : scores) {
      EXPECT_EQ(score.substr(1), " numeric-sort 2");
      seen += score[0];
    }
    std::string expected = "AB";
    for (std::size_t block = 0; expected.size() < seen.size(); ++block) {
      expected += block % 2 == 0 ? "ABBA" : "BAAB";
    }
    EXPECT_EQ(seen, expected);
    // The real worker times exactly: every score in the record has it.
    const std::string record = test_support::read_file(dir.file("paired.json"));
    EXPECT_NE(record.find("\"exact\": "), std::string::npos);
    EXPECT_EQ(record.find("\"exact\": null"), std::string::npos);
    expect_no_worker_left(paired);
  }
}

TEST(PairedRunWithQuorvex, RefusesOtherWorkAndFailedChecksAndStopsOnFailedWorkers) {
  const struct {
    const char* name;
    std::vector<std::string> b_environment;
    std::vector<std::string> options;
    std::string error;  // standard error starts with this, B's path as PATH_B
  } cases[] = {
      {"other work",
       {"QUORVEX_TEST_WORKER_IDENTITY=numeric-sort"},
       {},
       "quorvex-compare: A (" QUORVEX_BINARY ") and B (PATH_B) do not do the same work: "
       "the expected values of their self-validation checks differ for numeric-sort\n"},
      {"failing self-check",
       {"QUORVEX_TEST_WORKER_INVALID=numeric-sort"},
       {},
       "quorvex-compare: B (PATH_B) failed its self-validation in numeric-sort: failure "
       "planted by QUORVEX_TEST_WORKER_INVALID\n"},
      {"hanging",
       {"QUORVEX_TEST_WORKER_HANG=score:2"},
       {"--reply-timeout=3"},
       "quorvex-compare: worker B (PATH_B) did not answer \"score numeric-sort 2 0.125\" "
       "within "
       "3 seconds in NUMERIC SORT\n"},
      // Killed (SIGKILL) a moment after it started, whatever it was doing.
      {"killed",
       {},
       {"--score-seconds=0.2", "--max-seconds=60"},
       "quorvex-compare: worker B (PATH_B) ended before answering \""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string b = wrapper(dir, "b.sh", c.b_environment, QUORVEX_BINARY);
    if (std::string(c.name) == "killed") {
      // A background job's input would be /dev/null: the worker gets ours
      // through descriptor 3. A worker already ended (workers are renewed
      // every block) leaves the kill nothing to say.
      test_support::write_file(b, "#!/bin/sh\nexec 3<&0\n'" QUORVEX_BINARY
                                  "' \"$@\" <&3 &\nsleep 0.5\nkill -9 $! 2>/dev/null\nwait\n");
    }
    const Paired paired = run_paired(dir, small_run(dir, b, c.options));
    std::string error = c.error;
    error.replace(error.find("PATH_B"), 6, b);
    EXPECT_EQ(paired.run.status, 1);
    EXPECT_EQ(paired.run.err.rfind(error, 0), 0u) << paired.run.err;
    expect_no_worker_left(paired);
  }
}

}  // namespace with_quorvex
