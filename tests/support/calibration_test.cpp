#include "support/calibration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/run_settings.h"

namespace {

// A pass whose ticks grow with the count: linearly, count * per_count / 10
// (whole ticks, as the clock gives them), or with its square when `square`.
struct FakeWorkload {
  std::uint32_t per_count;
  std::vector<std::uint32_t> tried;
  bool square = false;
};

std::uint32_t fake_ticks(const FakeWorkload& workload, std::uint32_t count) {
  const std::uint64_t scaled =
      workload.square ? std::uint64_t{count} * count / 1000 : std::uint64_t{count};
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(scaled * workload.per_count / 10, 4000000000u));
}

std::uint32_t fake_pass(std::uint32_t count, void* context) {
  auto* workload = static_cast<FakeWorkload*>(context);
  workload->tried.push_back(count);
  return fake_ticks(*workload, count);
}

// What a walk along the grid, one count at a time, would find.
std::uint32_t walk_grid(const CalibrationGrid& grid, const FakeWorkload& workload) {
  for (std::uint32_t count = grid.first; count <= grid.last; count += grid.step) {
    if (pass_is_long_enough(fake_ticks(workload, count))) return count;
  }
  return 0;
}

// The search may predict past the first count a walk would find, never
// before it: the count it returns was seen to meet the minimum, lies within
// the 5% margin (plus a grid step and the clock's tick) of the walk's, and
// the search's passes cost a few minimum passes, not a dozen.
TEST(Calibration, FindsTheWalksCountOrALittleLargerCheaply) {
  const CalibrationGrid grids[] = {
      {1, 1, 65535}, {30, 100, 2000000}, {100, 10, 49990}, {1, 1, 1}, {100, 50, 100000}};
  min_pass_ticks = 60;
  for (const bool square : {false, true}) {
    for (const CalibrationGrid& grid : grids) {
      for (std::uint32_t per_count : {1u, 3u, 7u, 10u, 1000u, 100000u}) {
        FakeWorkload workload{per_count, {}, square};
        const std::uint32_t walked = walk_grid(grid, workload);
        const std::uint32_t found = calibrate_count(grid, fake_pass, &workload);
        const std::string where = std::to_string(grid.first) + "/" +
                                  std::to_string(grid.step) + " per " +
                                  std::to_string(per_count) + (square ? " squared" : "");
        ASSERT_EQ(found == 0, walked == 0) << where;
        std::uint64_t spent = 0;
        for (std::uint32_t count : workload.tried) {
          EXPECT_LE(count, grid.last) << where;
          EXPECT_EQ((count - grid.first) % grid.step, 0u) << where;
          spent += fake_ticks(workload, count);
        }
        if (found == 0) continue;
        EXPECT_GE(found, walked) << where;
        EXPECT_TRUE(pass_is_long_enough(fake_ticks(workload, found))) << where;
        EXPECT_EQ(workload.tried.back(), found) << where;
        if (!square) {
          EXPECT_LE(found, walked * 1.15 + grid.step) << where;
        }
        if (!square && found != grid.first) {
          // Passes that cannot all be short: the first count's pass alone
          // may exceed the minimum by far.
          EXPECT_LE(spent, 4u * 61u) << where;
        }
        EXPECT_LE(workload.tried.size(), 40u) << where;
      }
    }
  }
}

TEST(Calibration, ReturnsZeroWithoutPassingTheLastCount) {
  min_pass_ticks = 60;
  FakeWorkload workload{0, {}};  // every pass is too fast
  EXPECT_EQ(calibrate_count({100, 10, 49990}, fake_pass, &workload), 0u);
  ASSERT_FALSE(workload.tried.empty());
  EXPECT_EQ(workload.tried.back(), 49990u);
}

TEST(Calibration, ComparesTicksUnsigned) {
  min_pass_ticks = -1;  // 4294967295 as unsigned: nothing is ever long enough
  EXPECT_FALSE(pass_is_long_enough(4000000000u));
  min_pass_ticks = 60;
  EXPECT_FALSE(pass_is_long_enough(60));
  EXPECT_TRUE(pass_is_long_enough(61));
}

TEST(Measurement, RepeatsUntilWholeSecondsAndNeverDividesByZero) {
  FakeWorkload workload{10, {}};  // one tick per count
  // 30 ticks a pass: 2 seconds need 7 passes (210 ticks).
  MeasuredPasses measured = measure_passes(2, 30, fake_pass, &workload);
  EXPECT_EQ(measured.ticks, 210u);
  EXPECT_EQ(measured.passes, 7.0);
  measured = measure_passes(0, 30, fake_pass, &workload);
  EXPECT_EQ(measured.ticks, 30u);
  EXPECT_EQ(measured.passes, 1.0);

  EXPECT_DOUBLE_EQ(rate_per_second(480.0, 600), 80.0);  // 12 x 40 in 6 s
  EXPECT_EQ(rate_per_second(5.0, 0), 0.0);
}

}  // namespace
