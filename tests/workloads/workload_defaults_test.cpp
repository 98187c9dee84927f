// Tests for the start-of-run state every workload's record is put back to.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "harness/test_table.h"

namespace {

// Every record filled with garbage first: each field must be set, and
// min_seconds, spread from MINSECONDS, must stay.
TEST(WorkloadDefaults, EveryRecordStartsUncalibratedWithItsDefaultSizes) {
  // The sizes in the order of each workload's `sizes`, in table order.
  const std::vector<std::int64_t> expected_sizes[test_count] = {
      {0, 8111}, {0, 8111}, {0, 32768}, {3000, 0}, {0},
      {0},       {4000, 0}, {5000, 0},  {0},       {0},
  };
  for (const Workload* workload : test_table) {
    std::memset(workload->params.record, 0x5a, workload->params.size);
    *workload->min_seconds = 7;
  }
  set_record_defaults();
  for (int i = 0; i < test_count; ++i) {
    const Workload& workload = *test_table[i];
    EXPECT_EQ(*workload.calibrated, 0) << workload.name;
    EXPECT_EQ(*workload.min_seconds, 7u) << workload.name;
    EXPECT_EQ(*workload.iterations_per_sec, 0.0) << workload.name;
    std::vector<std::int64_t> sizes;
    for (std::size_t k = 0; k < workload.size_count; ++k) {
      sizes.push_back(setting_field_value(workload.sizes[k].field));
    }
    EXPECT_EQ(sizes, expected_sizes[i]) << workload.name;
  }
}

}  // namespace
