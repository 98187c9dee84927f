#include "support/calibration.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/run_settings.h"

namespace {

// A pass whose ticks grow with the count: ticks = count * per_count / 10.
struct FakeWorkload {
  std::uint32_t per_count;
  std::vector<std::uint32_t> tried;
};

std::uint32_t fake_pass(std::uint32_t count, void* context) {
  auto* workload = static_cast<FakeWorkload*>(context);
  workload->tried.push_back(count);
  return count * workload->per_count / 10;
}

// What a walk along the grid, one count at a time, would find.
std::uint32_t walk_grid(const CalibrationGrid& grid, std::uint32_t per_count) {
  for (std::uint32_t count = grid.first; count <= grid.last; count += grid.step) {
    if (count * per_count / 10 > static_cast<std::uint32_t>(min_pass_ticks)) return count;
  }
  return 0;
}

TEST(Calibration, FindsTheSameCountAsAWalkAlongTheGrid) {
  const CalibrationGrid grids[] = {
      {1, 1, 65535}, {30, 100, 2000000}, {100, 10, 49990}, {1, 1, 1}, {100, 50, 100000}};
  min_pass_ticks = 60;
  for (const CalibrationGrid& grid : grids) {
    for (std::uint32_t per_count : {1u, 3u, 7u, 10u, 1000u, 100000u}) {
      FakeWorkload workload{per_count, {}};
      const std::uint32_t found = calibrate_count(grid, fake_pass, &workload);
      EXPECT_EQ(found, walk_grid(grid, per_count))
          << grid.first << "/" << grid.step << " per " << per_count;
      for (std::uint32_t count : workload.tried) {
        EXPECT_LE(count, grid.last);
        EXPECT_EQ((count - grid.first) % grid.step, 0u);
      }
      // Doubling then bisecting: a few dozen passes at most, never thousands.
      EXPECT_LE(workload.tried.size(), 64u);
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
  double passes = 0;
  // 30 ticks a pass: 2 seconds need 7 passes (210 ticks).
  EXPECT_EQ(measure_passes(2, 30, fake_pass, &workload, &passes), 210u);
  EXPECT_EQ(passes, 7.0);
  EXPECT_EQ(measure_passes(0, 30, fake_pass, &workload, &passes), 30u);
  EXPECT_EQ(passes, 1.0);

  EXPECT_DOUBLE_EQ(rate_per_second(480.0, 600), 80.0);  // 12 x 40 in 6 s
  EXPECT_EQ(rate_per_second(5.0, 0), 0.0);
}

}  // namespace
