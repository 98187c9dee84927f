// The tests' one way of starting a program: what it captures and reports,
// and that deadlines, signals and the child's dispositions work.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>

#include "test_support.h"

namespace {

using test_support::ProcessOptions;
using test_support::ProcessResult;
using test_support::run_process;
using test_support::TempDir;

ProcessResult shell(const std::string& command, ProcessOptions options = {}) {
  options.arguments = {"-c", command};
  return run_process("/bin/sh", options);
}

TEST(RunProcess, CapturesStreamsStatusEnvironmentAndDirectory) {
  TempDir dir;
  ProcessOptions options;
  options.directory = dir.path;
  options.environment = {"HOME=/nowhere", "QUORVEX_RUN_PROCESS=x y"};
  const ProcessResult run = shell(
      "printf 'out %s %s\\n' \"$HOME\" \"$QUORVEX_RUN_PROCESS\"; pwd -P >&2; "
      "read line; echo \"in:$line\"; exit 3",
      options);
  EXPECT_EQ(run.exit_status, 3);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.out, "out /nowhere x y\nin:\n");  // standard input is empty
  EXPECT_EQ(run.err, std::filesystem::canonical(dir.path).string() + "\n");

  options.errors = ProcessOptions::Errors::merge;
  EXPECT_EQ(shell("echo a; echo b >&2; echo c", options).out, "a\nb\nc\n");

  // Given input arrives whole, then its end.
  options.input = "first\nsecond";
  EXPECT_EQ(shell("cat; echo .", options).out, "first\nsecond.\n");

  EXPECT_EQ(run_process("/no/such/program", {}).exit_status, 127);
}

TEST(RunProcess, DeadlineKillsAndSignalsFollowTheirCondition) {
  ProcessOptions options;
  options.deadline_seconds = 0.3;
  const auto start = std::chrono::steady_clock::now();
  ProcessResult run = shell("exec sleep 30", options);
  EXPECT_TRUE(run.timed_out);
  EXPECT_EQ(run.signal, SIGKILL);
  EXPECT_EQ(run.exit_status, -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

  // The condition is polled until it holds; the signal follows after the
  // delay, and a program that ignored SIGTERM in this process meets it
  // with the default action.
  std::signal(SIGTERM, SIG_IGN);
  int polls = 0;
  options.deadline_seconds = 30;
  options.signal = SIGTERM;
  options.signal_when = [&polls] { return ++polls == 5; };
  options.signal_delay_seconds = 0.1;
  run = shell("exec sleep 30", options);
  std::signal(SIGTERM, SIG_DFL);
  EXPECT_TRUE(run.signal_sent);
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.signal, SIGTERM);
  EXPECT_GE(polls, 5);
}

}  // namespace
