// What the kernel's figures say about real runs disturbed on purpose: a busy
// neighbour on the run's CPU for part of one run, and the run stopped for a
// second. The runs are short; the suite runs these alone (RUN_SERIAL), since
// another test on the same CPU would disturb every run.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/affinity.h"
#include "test_support.h"

namespace {

using test_support::TempDir;

double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct RunSpan {
  long pid = 0;
  double start = 0.0;
  double end = 0.0;
};

// The run log's lines ("pid test run start end"), in run order.
std::vector<RunSpan> read_run_log(const std::string& path) {
  std::vector<RunSpan> runs;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    RunSpan span;
    int test = 0;
    int run = 0;
    if (fields >> span.pid >> test >> run >> span.start >> span.end) runs.push_back(span);
  }
  return runs;
}

// Waits (polling) until the log holds `runs` runs, or the benchmark has
// ended; the last of them.
bool wait_for_runs(const std::string& log, std::size_t runs, const std::atomic<bool>& ended,
                   RunSpan* last) {
  while (!ended) {
    const std::vector<RunSpan> spans = read_run_log(log);
    if (spans.size() >= runs) {
      *last = spans[runs - 1];
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Every run's figures from the record, in run order.
std::vector<nlohmann::json> run_figures(const std::string& record_path) {
  std::ifstream in(record_path);
  const nlohmann::json record = nlohmann::json::parse(in, nullptr, false);
  for (const nlohmann::json& test : record.value("tests", nlohmann::json::array())) {
    if (test.value("finished", false)) return test["disturbance"].get<std::vector<nlohmann::json>>();
  }
  return {};
}

double overlap(const RunSpan& run, double from, double to) {
  return std::max(0.0, std::min(run.end, to) - std::max(run.start, from));
}

// One short test (about a second a run), pinned with its runs to `cpu`
// through this thread's mask, which the child inherits; `during` acts on
// the run in its own thread while the benchmark runs.
struct PinnedRun {
  TempDir dir;
  std::string log = dir.file("runs.log");
  std::string record = dir.file("run.json");
  test_support::ProcessResult result;
  std::atomic<bool> ended = false;
};

template <class Action>
void run_pinned(int cpu, PinnedRun* run, Action during) {
  test_support::write_file(run->dir.file("run.cmd"),
                           "CUSTOMRUN=T\nDOHUFF=T\nMINSECONDS=1\n");
  cpu_set_t saved;
  CPU_ZERO(&saved);
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  ASSERT_EQ(affinity_pin(cpu), 0);
  std::thread actor(during);
  test_support::ProcessOptions options;
  options.arguments = {"-crun.cmd", "--json=run.json"};
  options.environment = {"QUORVEX_TEST_RUN_LOG=" + run->log};
  options.directory = run->dir.path;
  options.deadline_seconds = 240;
  run->result = test_support::run_process(QUORVEX_BINARY, options);
  run->ended = true;
  actor.join();
  sched_setaffinity(0, sizeof saved, &saved);
}

// The runs the disturbance did not touch serve as the quiet baseline; on a
// machine already busy (another build on the CPU) they are disturbed too,
// and nothing can be told apart. Their median disturbance, when above 5%.
double machine_too_busy(const std::vector<nlohmann::json>& figures,
                        const std::vector<double>& touched) {
  std::vector<double> quiet;
  for (std::size_t r = 0; r < figures.size() && r < touched.size(); ++r) {
    if (touched[r] == 0.0) quiet.push_back(figures[r].value("disturbance", 0.0));
  }
  if (quiet.empty()) return 0.0;
  std::sort(quiet.begin(), quiet.end());
  const double median = quiet[quiet.size() / 2];
  return median > 0.05 ? median : 0.0;
}

TEST(DisturbanceEndToEnd, ABusyNeighbourFlagsOnlyTheRunsItOverlaps) {
  const int cpu = affinity_cpus().empty() ? 0 : affinity_cpus().front();
  PinnedRun run;
  double busy_from = 0.0;
  double busy_to = 0.0;
  // From the start of the third run, half a second of a busy loop on the
  // same CPU: the run and it share the CPU, so the run waits about half of
  // the time they overlap.
  run_pinned(cpu, &run, [&] {
    RunSpan second;
    if (!wait_for_runs(run.log, 2, run.ended, &second)) return;
    affinity_pin(cpu);
    busy_from = steady_seconds();
    volatile unsigned spin = 0;
    while (steady_seconds() < busy_from + 0.5) spin = spin + 1;
    busy_to = steady_seconds();
  });
  ASSERT_EQ(run.result.exit_status, 0) << run.result.err;
  const std::vector<RunSpan> spans = read_run_log(run.log);
  const std::vector<nlohmann::json> figures = run_figures(run.record);
  ASSERT_EQ(spans.size(), figures.size());
  ASSERT_GE(spans.size(), 5u);
  ASSERT_GT(busy_to, busy_from);

  std::vector<double> shares;
  for (const RunSpan& span : spans) {
    shares.push_back(overlap(span, busy_from, busy_to) / (span.end - span.start));
  }
  if (const double busy = machine_too_busy(figures, shares); busy > 0.0) {
    GTEST_SKIP() << "the machine is busy: the untouched runs lost a median " << busy
                 << " of their time";
  }
  bool some_flagged = false;
  for (std::size_t r = 0; r < spans.size(); ++r) {
    const double figure = figures[r].value("disturbance", -1.0);
    SCOPED_TRACE("run " + std::to_string(r + 1) + ": overlapped " +
                 std::to_string(shares[r]) + " of its time, disturbance " +
                 std::to_string(figure));
    EXPECT_NEAR(figure, shares[r] / 2, 0.06);
    if (shares[r] == 0.0) {
      EXPECT_FALSE(figures[r].value("disturbed", true));
    }
    if (shares[r] / 2 >= 0.16) {
      EXPECT_TRUE(figures[r].value("disturbed", false));
    }
    some_flagged = some_flagged || figures[r].value("disturbed", false);
  }
  EXPECT_TRUE(some_flagged);
}

TEST(DisturbanceEndToEnd, ARunStoppedForASecondIsFlaggedAsStopped) {
  const int cpu = affinity_cpus().empty() ? 0 : affinity_cpus().front();
  PinnedRun run;
  double stopped_from = 0.0;
  double stopped_to = 0.0;
  run_pinned(cpu, &run, [&] {
    RunSpan second;
    if (!wait_for_runs(run.log, 2, run.ended, &second)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stopped_from = steady_seconds();
    kill(static_cast<pid_t>(second.pid), SIGSTOP);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    kill(static_cast<pid_t>(second.pid), SIGCONT);
    stopped_to = steady_seconds();
  });
  ASSERT_EQ(run.result.exit_status, 0) << run.result.err;
  const std::vector<RunSpan> spans = read_run_log(run.log);
  const std::vector<nlohmann::json> figures = run_figures(run.record);
  ASSERT_EQ(spans.size(), figures.size());
  ASSERT_GT(stopped_to, stopped_from);

  std::vector<double> touched;
  for (const RunSpan& span : spans) touched.push_back(overlap(span, stopped_from, stopped_to));
  if (const double busy = machine_too_busy(figures, touched); busy > 0.0) {
    GTEST_SKIP() << "the machine is busy: the untouched runs lost a median " << busy
                 << " of their time";
  }
  int flagged = 0;
  for (std::size_t r = 0; r < spans.size(); ++r) {
    SCOPED_TRACE("run " + std::to_string(r + 1));
    if (touched[r] > 0.5) {
      EXPECT_NEAR(figures[r].value("stopped", 0.0), touched[r], 0.1);
      EXPECT_TRUE(figures[r].value("disturbed", false));
      ++flagged;
    } else if (touched[r] == 0.0) {
      EXPECT_LT(figures[r].value("stopped", 1.0), 0.05);
      EXPECT_FALSE(figures[r].value("disturbed", true));
    }
  }
  EXPECT_EQ(flagged, 1);
  // The warning is a console line, after the test's lines.
  EXPECT_NE(run.result.out.find("of their time stopped)"), std::string::npos) << run.result.out;
}

}  // namespace
