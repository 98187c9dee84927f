// quorvex-compare --run A B against stand-in workers (tests/compare/
// fake_worker.py): refusals, failing workers, the block order and counts
// read from the workers' log, verdicts, the outputs and a clean stop.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "compare/paired/paired_rule.h"
#include "compare/paired/paired_run.h"
#include "support/affinity.h"
#include "compare/common/render.h"
#include "compare/compare_fixtures.h"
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
  // A quiet machine and CPU locks of this test's own, unless a case says
  // otherwise.
  test_support::write_file(dir.file("quiet.loadavg"), "0.00 0.00 0.00 1/100 1\n");
  options.environment = environment;
  for (const std::string& fallback :
       {"QUORVEX_TEST_LOADAVG_FILE=" + dir.file("quiet.loadavg"),
        "QUORVEX_CPU_LOCK_DIR=" + dir.path.string()}) {
    const std::string name = fallback.substr(0, fallback.find('=') + 1);
    if (std::none_of(environment.begin(), environment.end(),
                     [&](const std::string& entry) { return entry.rfind(name, 0) == 0; }))
      options.environment.push_back(fallback);
  }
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
      // One option parser with the two-record mode: a bare --html is the
      // option without its value, not an unknown one.
      {{fake_worker, fake_worker, "--html"}, "quorvex-compare: --html= needs a file name\n"},
      {{fake_worker, fake_worker, "--fail-on=slower,worse"},
       "quorvex-compare: --fail-on= takes verdicts among slower, faster, unresolved and "
       "invalid, comma separated: worse\n"},
  };
  for (const auto& c : cases) {
    const Paired paired = run_paired(dir, c.arguments);
    EXPECT_EQ(paired.run.status, 1) << c.error;
    EXPECT_EQ(paired.run.err.rfind(c.error, 0), 0u) << paired.run.err;
    EXPECT_NE(paired.run.err.find("Usage: quorvex-compare --run A B"), std::string::npos);
    EXPECT_TRUE(paired.log.empty());
  }
  // A CPU outside this process's mask is refused, naming the ones it may use.
  const Paired cpu = run_paired(dir, {fake_worker, fake_worker, "--cpu=1048575"});
  EXPECT_EQ(cpu.run.status, 1);
  EXPECT_EQ(cpu.run.err.rfind("quorvex-compare: --cpu=1048575 is not a CPU this process may "
                              "use (0",
                              0),
            0u)
      << cpu.run.err;
  EXPECT_TRUE(cpu.log.empty());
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
       "worker B (PATH_B) did not answer \"hello 2\" within 3 seconds"},
      // Who the worker says it is, and replies tied to their requests.
      {"another program",
       {"FAKE_WORKER_HELLO='protocol=2 program=other version=1'"},
       {},
       "worker B (PATH_B) is not a quorvex worker of protocol 2: its hello says protocol=2 "
       "program=other"},
      {"another protocol",
       {"FAKE_WORKER_HELLO='protocol=1 program=quorvex'"},
       {},
       "worker B (PATH_B) is not a quorvex worker of protocol 2: its hello says protocol=1 "
       "program=quorvex"},
      {"replies without seq",
       {"FAKE_WORKER_NO_SEQ=1"},
       {},
       "worker B (PATH_B) answered \"hello 2\" with a reply to another request (seq "
       "missing, not 1)"},
      {"a line nobody asked for",
       {"FAKE_WORKER_EXTRA=score:2"},
       {},
       "worker B (PATH_B) answered \"score numeric-sort 7 0.5\" with a reply to another "
       "request (seq 3, not 4) in NUMERIC SORT"},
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
  // An executable that cannot be run says why.
  TempDir dir;
  test_support::write_file(dir.file("noexec"), "#!/bin/sh\n");
  mkdir(dir.file("directory").c_str(), 0755);
  for (const auto& [name, why] : {std::pair{"no-such-quorvex", "no such file"},
                                  std::pair{"noexec", "not executable"},
                                  std::pair{"directory", "is a directory"}}) {
    const std::string path = dir.file(name);
    const Paired refused = run_paired(dir, {fake_worker, path});
    EXPECT_EQ(refused.run.status, 1);
    EXPECT_EQ(refused.run.err, "quorvex-compare: worker B (" + path + "): cannot run " + path +
                                   ": " + why + "\n");
    expect_no_worker_left(refused);
  }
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
  // One wording of the level: a test's 99% interval, an index's 95%, the
  // index drawn in a colour of its own, the dot said to be the estimate.
  const std::string page = test_support::read_file(dir.file("paired.html"));
  EXPECT_NE(page.find("<svg"), std::string::npos);
  EXPECT_NE(page.find("<title>FOURIER: B/A "), std::string::npos);
  EXPECT_NE(page.find(", 99% interval "), std::string::npos);
  EXPECT_NE(page.find("INDEX: B/A "), std::string::npos);
  EXPECT_EQ(page.find("level 0.99"), std::string::npos);
  const std::size_t index_row = page.find("<title>INTEGER INDEX: B/A ");
  ASSERT_NE(index_row, std::string::npos);
  EXPECT_NE(page.substr(index_row, page.find("</g>", index_row) - index_row)
                .find(std::string("fill=\"") + index_colour + "\""),
            std::string::npos);
  EXPECT_NE(page.find("Hodges-Lehmann"), std::string::npos);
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
    // --fail-on=slower: status 4 for a slower test, after the table.
    const Paired paired = run_paired(dir, {a, b, "--csv", "--fail-on=slower"});
    ASSERT_EQ(paired.run.status, std::string(c.verdict) == "slower" ? 4 : 0) << paired.run.err;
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
  EXPECT_NE(paired.run.out.find("INTEGER INDEX,-,-,n/a,n/a,n/a,,,"), std::string::npos)
      << paired.run.out;
  // No block, no means: null, not 0.
  const std::string record = test_support::read_file(dir.file("paired.json"));
  EXPECT_NE(record.find("\"mean_a\": null"), std::string::npos);
  EXPECT_NE(record.find("\"mean_b\": null"), std::string::npos);
  // Why it could not decide, and what to do about it.
  EXPECT_NE(paired.run.err.find("NUMERIC SORT unresolved: 0 blocks counted, "),
            std::string::npos)
      << paired.run.err;
  EXPECT_NE(paired.run.err.find("--keep-disturbed"), std::string::npos);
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

// A signal while a worker does not answer ends the wait at once: B's
// first score takes 30 s, the signal comes as it starts.
TEST(PairedRun, SignalEndsTheWaitForAWorkerAtOnce) {
  TempDir dir;
  const std::string b = wrapper(dir, "b.sh", {"FAKE_WORKER_DELAY=numeric-sort:30"});
  const std::string log_path = dir.file("workers.log");
  test_support::ProcessOptions options;
  options.arguments = {"--run", fake_worker, b};
  options.directory = dir.path;
  options.environment = {"QUORVEX_TEST_WORKER_LOG=" + log_path, "QUORVEX_CPU_LOCK_DIR=" + dir.path.string()};
  options.deadline_seconds = 60;
  options.signal = SIGTERM;
  options.signal_when = [log_path] {
    std::ifstream log(log_path);
    int scores = 0;
    for (std::string line; std::getline(log, line);)
      scores += line.find(" score numeric-sort") != std::string::npos;
    return scores >= 2;  // A's warm-up score, then B's
  };
  const auto start = std::chrono::steady_clock::now();
  const test_support::ProcessResult process =
      test_support::run_process(QUORVEX_COMPARE_BINARY, options);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(process.exit_status, 143) << process.err;
  EXPECT_LT(seconds, 15.0);
  EXPECT_NE(process.err.find("quorvex-compare: stopped by SIGTERM\n"), std::string::npos)
      << process.err;
  Paired paired{{process.exit_status, process.out, process.err}, {}};
  std::ifstream log(log_path);
  for (std::string line; std::getline(log, line);) paired.log.push_back(line);
  expect_no_worker_left(paired);
}

// Workers that give on-CPU time are judged by it: waiting for a CPU that
// scatters the wall-time scores by 30% leaves the decisions as they are. A
// score whose on-CPU time is a small share of its wall time, or that lost
// much to steal, is what gets its block redone, and the notes say so.
TEST(PairedRun, OnCpuScoresDecideAndOnlyWhatTheyCannotRemoveIsRepeated) {
  const struct {
    const char* name;
    std::vector<std::string> both;  // both sides' settings
    const char* b_scale;
    const char* verdict;
    const char* note;  // in the notes, "" for none
    const char* not_note;  // not in them
  } cases[] = {
      {"A/A, wall scattered", {"FAKE_WORKER_ONCPU=0.4", "FAKE_WORKER_WALL_NOISE=0.3"}, "1",
       "same", "judged by their on-CPU time", "SORT unresolved"},
      {"planted, wall scattered", {"FAKE_WORKER_ONCPU=0.4", "FAKE_WORKER_WALL_NOISE=0.3"},
       "0.97", "slower", "", "SORT unresolved"},
      {"on-CPU share too small", {"FAKE_WORKER_ONCPU=0.1"}, "1", "unresolved",
       "scores disturbed (waiting for a CPU 0, steal 0, stopped 0, waiting for a CPU over 75% "
       "of the wall time ",
       "judged by their on-CPU time"},
      {"steal", {"FAKE_WORKER_ONCPU=0.9", "FAKE_WORKER_STEAL=0.1"}, "1", "unresolved",
       "scores disturbed (waiting for a CPU 0, steal ", "steal 0,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<std::string> b_settings = c.both;
    b_settings.push_back(std::string("QUORVEX_TEST_WORKER_SCORE_SCALE=") + c.b_scale);
    const std::string b = wrapper(dir, "b.sh", b_settings);
    const std::string a = wrapper(dir, "a.sh", c.both);
    const bool decides = std::string(c.verdict) != "unresolved";
    const Paired paired = run_paired(dir, {a, b, "--csv", "--json=paired.json",
                                           decides ? "--max-seconds=55" : "--max-seconds=0.5"});
    ASSERT_EQ(paired.run.status, 0) << paired.run.err;
    const std::size_t at = paired.run.out.find("NUMERIC SORT,");
    ASSERT_NE(at, std::string::npos) << paired.run.out;
    const std::string line = paired.run.out.substr(at, paired.run.out.find('\r', at) - at);
    EXPECT_TRUE(test_support::ends_with(line, std::string(",") + c.verdict)) << line;
    EXPECT_NE(paired.run.err.find(c.note), std::string::npos) << paired.run.err;
    EXPECT_EQ(paired.run.err.find(c.not_note), std::string::npos) << paired.run.err;
    // The record keeps each score's on-CPU seconds and score.
    const std::string record = test_support::read_file(dir.file("paired.json"));
    EXPECT_NE(record.find("\"oncpu\": 1"), std::string::npos);
    EXPECT_EQ(record.find("\"cpu\": null"), std::string::npos);
  }
}

// A paired run takes a CPU no other paired run holds; with every CPU held
// it warns and records that it shared one.
TEST(PairedRun, TakesACpuNoOtherPairedRunHolds) {
  const std::vector<int> cpus = affinity_cpus();
  ASSERT_FALSE(cpus.empty());
  for (const bool all : {false, true}) {
    SCOPED_TRACE(all ? "all held" : "first held");
    TempDir dir;
    std::vector<int> held;
    for (std::size_t i = 0; i < (all ? cpus.size() : 1); ++i) {
      held.push_back(affinity_lock(cpus[i], dir.path.string()));
      ASSERT_GE(held.back(), 0);
    }
    const Paired paired =
        run_paired(dir, {fake_worker, fake_worker, "--max-seconds=0.5", "--json=paired.json"});
    for (int fd : held) close(fd);
    ASSERT_EQ(paired.run.status, 0) << paired.run.err;
    const std::string record = test_support::read_file(dir.file("paired.json"));
    if (all) {
      EXPECT_NE(paired.run.err.find("quorvex-compare: warning: CPU " + std::to_string(cpus[0]) +
                                    " is held by another paired run"),
                std::string::npos)
          << paired.run.err;
      EXPECT_NE(record.find("\"cpu_shared\": true"), std::string::npos);
    } else if (cpus.size() > 1) {
      EXPECT_EQ(paired.run.err, "");
      EXPECT_NE(record.find("\"cpu\": " + std::to_string(cpus[1]) + ","), std::string::npos);
      EXPECT_NE(record.find("\"cpu_shared\": false"), std::string::npos);
    }
    // The lock is the run's only while it runs.
    const int again = affinity_lock(cpus[0], dir.path.string());
    EXPECT_GE(again, 0);
    if (again >= 0) close(again);
  }
}

TEST(PairedRun, SaysBeforeTheFirstTestThatTheMachineIsBusy) {
  const struct {
    const char* loadavg;
    int cpus;
    bool busy;
  } cases[] = {
      {"0.50 0.40 0.30 2/300 99", 2, false},
      {"2.00 0.40 0.30 3/300 99", 2, false},  // at the CPUs: not above
      {"8.52 9.10 7.00 2/300 99", 2, true},   // load
      {"0.10 0.10 0.10 4/300 99", 2, true},   // runnable tasks besides us
      {"garbage", 2, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(!paired_busy_text(c.loadavg, c.cpus).empty(), c.busy) << c.loadavg;
  }
  TempDir dir;
  test_support::write_file(dir.file("busy.loadavg"), "9.85 9.00 8.00 12/400 99\n");
  const Paired paired =
      run_paired(dir, {fake_worker, fake_worker, "--max-seconds=0.5", "--json=paired.json"},
                 {"QUORVEX_TEST_LOADAVG_FILE=" + dir.file("busy.loadavg")});
  ASSERT_EQ(paired.run.status, 0) << paired.run.err;
  EXPECT_EQ(paired.run.err.rfind("quorvex-compare: the machine is busy before the first test "
                                 "(load 9.85, 11 other runnable tasks",
                                 0),
            0u)
      << paired.run.err;
  EXPECT_NE(paired.run.out.find("  Busy: the machine is busy"), std::string::npos);
  EXPECT_NE(test_support::read_file(dir.file("paired.json")).find("\"busy\": \"the machine"),
            std::string::npos);
}

// The share of a score it ran comes from its waiting, not from its on-CPU
// seconds, which cover only the timed passes: a quiet test with much
// untimed set-up is neither short of a CPU nor a block that waited.
TEST(PairedRun, RunningShareIsWhatWaitingLeaves) {
  const struct {
    double cpu, wall, wait, steal;
    double share;
    bool redone;
  } cases[] = {
      {0.55, 0.66, 0.0, 0.0, 1.0, false},     // quiet, a sixth of it untimed set-up
      {0.15, 0.70, 0.50, 0.0, 0.2857, false},  // busy, but ran more than a quarter
      {0.10, 0.80, 0.65, 0.0, 0.1875, true},   // waited over three quarters
      {0.55, 0.66, 0.0, 0.07, 1.0, true},      // steal over a tenth
      {0.10, 0.50, -1.0, 0.0, 0.2, true},      // no waiting figure: on-CPU over wall
  };
  for (const auto& c : cases) {
    PairedScore score;
    score.cpu = c.cpu;
    score.wall = c.wall;
    score.wait = c.wait;
    score.steal = c.steal;
    EXPECT_NEAR(paired_running_share(score), c.share, 1e-4) << c.cpu << " " << c.wall;
    EXPECT_EQ(paired_score_redone(score, true), c.redone) << c.cpu << " " << c.wall;
  }
}

// A test still undecided after its share gets one more share in the
// second round when its scores waited for a CPU in most of its blocks; a
// quiet machine's comparison takes no longer than before.
TEST(PairedRun, BusyTestsUndecidedGetOneMoreShare) {
  PairedTest busy;
  busy.log_ratios.assign(4, 0.0);
  busy.repeated = 2;
  busy.waited = 4;  // of 6 taken
  PairedTest half = busy;
  half.waited = 3;
  EXPECT_EQ(paired_busy_allowance({&busy, &half, &busy}, 55.0), 110.0);
  EXPECT_EQ(paired_busy_allowance({&half}, 55.0), 0.0);
  EXPECT_EQ(paired_busy_allowance({}, 55.0), 0.0);

  const struct {
    const char* name;
    std::vector<std::string> settings;
    const char* busy_seconds;  // in the record
    bool note;
  } cases[] = {
      {"waited", {"FAKE_WORKER_ONCPU=0.4", "FAKE_WORKER_DELAY=0.1"}, "\"busy_seconds\": 2.0",
       true},
      {"quiet", {"FAKE_WORKER_DELAY=0.1"}, "\"busy_seconds\": 0.0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Paired paired =
        run_paired(dir, {fake_worker, fake_worker, "--max-seconds=1", "--json=paired.json"},
                   c.settings);
    ASSERT_EQ(paired.run.status, 0) << paired.run.err;
    EXPECT_NE(test_support::read_file(dir.file("paired.json")).find(c.busy_seconds),
              std::string::npos);
    EXPECT_EQ(paired.run.out.find("  Busy: tests whose scores waited for a CPU in most of "
                                  "their blocks were given 2 s more") != std::string::npos,
              c.note)
        << paired.run.out;
  }
}

// The builds are checked as two records are, from every fact their hello
// gives: assertions on in B are named, and the comparison is not like for
// like.
TEST(PairedRun, CheckNamesEveryBuildFactTheWorkersGive) {
  TempDir dir;
  const std::string b = wrapper(
      dir, "b.sh",
      {"FAKE_WORKER_HELLO='protocol=2 program=quorvex version=9.9.9 revision=fake "
       "compiler=Fake compiler_version=1 build_type=Release flags=-O2 architecture=x86-64 "
       "features=sse2 assertions=1 sanitizers=0 cpu_model=Fake%20CPU logical_cpus=2'"});
  const Paired paired = run_paired(dir, {fake_worker, b, "--max-seconds=0.5"});
  ASSERT_EQ(paired.run.status, 0) << paired.run.err;
  EXPECT_NE(paired.run.out.find("Comparability: B against A\n  - assertions: off (A), on (B)\n"
                                "  Not like for like: "),
            std::string::npos)
      << paired.run.out;
}

// A group's index only when every test of it was compared: IDEA, an integer
// test the settings switch off, leaves the integer index n/a.
TEST(PairedRun, IndexOnlyOverAWholeGroup) {
  TempDir dir;
  const Paired paired = run_paired(
      dir, {fake_worker, fake_worker, "--max-seconds=30", "--json=paired.json",
            "--html=paired.html"},
      {"FAKE_WORKER_TESTS=numeric-sort,idea,fourier", "FAKE_WORKER_OFF=idea"});
  ASSERT_EQ(paired.run.status, 0) << paired.run.err;
  const auto row = [&](const std::string& name) {
    const std::size_t at = paired.run.out.find("  " + name + " ");
    return at == std::string::npos
               ? std::string()
               : paired.run.out.substr(at, paired.run.out.find('\n', at) - at);
  };
  EXPECT_TRUE(test_support::ends_with(row("INTEGER INDEX"), "n/a  n/a   n/a") ||
              row("INTEGER INDEX").find("n/a") != std::string::npos)
      << paired.run.out;
  EXPECT_EQ(row("FLOATING-POINT INDEX").find("n/a"), std::string::npos) << paired.run.out;
  EXPECT_NE(row("FLOATING-POINT INDEX"), "");
  const std::string record = test_support::read_file(dir.file("paired.json"));
  EXPECT_NE(record.find("\"integer\": null"), std::string::npos);
  EXPECT_EQ(record.find("\"floating-point\": null"), std::string::npos);
  const std::string page = test_support::read_file(dir.file("paired.html"));
  EXPECT_NE(page.find("INTEGER INDEX: no ratio"), std::string::npos);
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
