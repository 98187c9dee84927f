/*
 * Checks an in-place integer heap sort against the standard sort, then the pass that sorts several
 * equal-length arrays laid end to end in one buffer. The inputs cover random, sorted, reversed,
 * constant, tiny and duplicate-heavy data.
 */
#include "workloads/integer/numeric_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/prng.h"

namespace {

TEST(HeapSortNumbers, SortsLikeTheStandardSort) {
  prng_next(1);
  std::vector<std::vector<std::int32_t>> inputs;
  std::vector<std::int32_t> random(1001);
  for (std::int32_t& value : random) value = prng_next(0);
  inputs.push_back(random);
  std::vector<std::int32_t> sorted = random;
  std::sort(sorted.begin(), sorted.end());
  inputs.push_back(sorted);
  inputs.push_back(std::vector<std::int32_t>(sorted.rbegin(), sorted.rend()));
  inputs.push_back(std::vector<std::int32_t>(300, -5));
  inputs.push_back({42});
  inputs.push_back({2, 1});
  inputs.push_back({3, 3, 1, 3, -999562, 999562, 0, 3});
  std::vector<std::int32_t> few_values(777);
  for (std::size_t i = 0; i < few_values.size(); ++i) few_values[i] = prng_below(4);
  inputs.push_back(few_values);

  for (const std::vector<std::int32_t>& input : inputs) {
    std::vector<std::int32_t> ours = input;
    // The second argument is the last index, not the length: {42} passes 0. An empty input would
    // wrap to 4294967295, so each input needs at least one element.
    heap_sort_numbers(ours.data(), static_cast<std::uint32_t>(ours.size() - 1));
    std::vector<std::int32_t> expected = input;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ours, expected) << "size " << input.size();
  }
}

TEST(NumericSortPass, EveryArrayHoldsTheSameDataAndEndsSorted) {
  const std::uint32_t length = 500;
  const std::uint32_t count = 4;
  std::vector<std::int32_t> arrays(length * count, 0);
  fill_numeric_arrays(arrays.data(), length, count);
  // Restarting the generator replays the sequence expected in the first array; the others are
  // compared with that one.
  prng_next(1);
  for (std::uint32_t i = 0; i < length; ++i) EXPECT_EQ(arrays[i], prng_next(0));
  for (std::uint32_t k = 1; k < count; ++k) {
    EXPECT_TRUE(
        std::equal(arrays.begin(), arrays.begin() + length, arrays.begin() + k * length));
  }

  // The expected order is taken before the pass, which sorts the arrays in place.
  std::vector<std::int32_t> expected(arrays.begin(), arrays.begin() + length);
  std::sort(expected.begin(), expected.end());
  time_numeric_sort_pass(arrays.data(), length, count);
  for (std::uint32_t k = 0; k < count; ++k) {
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), arrays.begin() + k * length))
        << k;
  }
}

}  // namespace
