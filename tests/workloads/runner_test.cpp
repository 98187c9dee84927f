// Tests for the runner skeleton every workload shares: the order of its
// steps, when it calibrates, what it does when no count is found, and the
// rate it stores.
#include "workloads/runner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_settings.h"

namespace {

struct FakeRecord {
  std::int32_t calibrated;
  std::uint32_t min_seconds;
  double iterations_per_sec;
  std::uint16_t count;
};

// The steps' calls in order, and the pass's cost: count * per_count / 10 ticks.
struct FakeRun {
  std::uint32_t per_count;
  std::uint32_t count_instead;  // what no_count_found returns
  std::vector<std::string> calls;
};

std::uint32_t fake_ticks(std::uint32_t count, void* context) {
  return count * static_cast<FakeRun*>(context)->per_count / 10;
}
std::uint32_t calibration_pass(std::uint32_t count, void* context) {
  static_cast<FakeRun*>(context)->calls.push_back("try " + std::to_string(count));
  return fake_ticks(count, context);
}
std::uint32_t measured_pass(std::uint32_t count, void* context) {
  static_cast<FakeRun*>(context)->calls.push_back("measure " + std::to_string(count));
  return fake_ticks(count, context);
}
std::uint32_t no_count_found(void* context) {
  auto* run = static_cast<FakeRun*>(context);
  run->calls.push_back("none found");
  return run->count_instead;
}
void acquire(std::uint32_t count, void* context) {
  static_cast<FakeRun*>(context)->calls.push_back("acquire " + std::to_string(count));
}
void release(void* context) {
  static_cast<FakeRun*>(context)->calls.push_back("release");
}
std::uint32_t search_gives_four(const CalibrationGrid&, PassAtCount, void* context) {
  static_cast<FakeRun*>(context)->calls.push_back("own search");
  return 4;
}
double fixed_work(double, std::uint32_t, void*) { return 50.0; }

struct RunnerCase {
  const char* name;
  FakeRecord record;  // min_seconds 0: one measured pass
  FakeRun run;
  CalibrationGrid grid;
  bool own_steps;  // the search and the work of their own, no acquire or release
  std::vector<std::string> calls;
  std::uint16_t count;
  double rate;  // ticks are hundredths of a second
};

TEST(RunnerSkeleton, CalibratesOnlyWhenNeededAndMeasuresBetweenAcquireAndRelease) {
  min_pass_ticks = 60;
  const RunnerCase cases[] = {
      // 10 ticks a count: 7 is the first count over 60 ticks; the 20 ticks
      // at 2 predict it.
      {"calibrates",
       {0, 0, 0.0, 0},
       {100, 0, {}},
       {1, 1, 100},
       false,
       {"try 1", "try 2", "try 7", "acquire 7", "measure 7", "release"},
       7,
       10.0},
      {"count already set",
       {1, 0, 0.0, 3},
       {100, 0, {}},
       {1, 1, 100},
       false,
       {"acquire 3", "measure 3", "release"},
       3,
       10.0},
      // Nothing is slow enough: the count given instead, with no pass at it
      // before the measurement.
      {"no count found",
       {0, 0, 0.0, 0},
       {30, 9, {}},
       {1, 1, 5},
       false,
       {"try 1", "try 2", "try 3", "try 5", "none found", "acquire 9", "measure 9",
        "release"},
       9,
       9.0 / 0.27},
      {"own search and work",
       {0, 0, 0.0, 0},
       {100, 0, {}},
       {1, 1, 100},
       true,
       {"own search", "measure 4"},
       4,
       50.0 / 0.4},
  };
  for (const RunnerCase& c : cases) {
    FakeRecord record = c.record;
    FakeRun run = c.run;
    Workload workload{};
    workload.calibrated = &record.calibrated;
    workload.min_seconds = &record.min_seconds;
    workload.iterations_per_sec = &record.iterations_per_sec;
    const PassResult result = run_workload_passes(workload, {.count = {.u16 = &record.count},
                                   .grid = c.grid,
                                   .search = c.own_steps ? search_gives_four : nullptr,
                                   .calibration_pass = calibration_pass,
                                   .measured_pass = measured_pass,
                                   .context = &run,
                                   .no_count_found = no_count_found,
                                   .acquire = c.own_steps ? nullptr : acquire,
                                   .release = c.own_steps ? nullptr : release,
                                   .work_done = c.own_steps ? fixed_work : nullptr});
    EXPECT_EQ(run.calls, c.calls) << c.name;
    EXPECT_EQ(record.count, c.count) << c.name;
    EXPECT_DOUBLE_EQ(result.rate, c.rate) << c.name;
    EXPECT_DOUBLE_EQ(record.iterations_per_sec, c.rate) << c.name;
    EXPECT_EQ(record.calibrated, 1) << c.name;
  }
}

}  // namespace
