#include "workloads/integer/string_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "support/memory.h"
#include "test_support.h"

namespace {

using namespace std::string_literals;  // records may hold zero bytes

// One array built from `records` (a length byte is prepended to each),
// followed by the spare bytes, and its offset table.
struct RecordArray {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> offsets;
};

RecordArray make_records(const std::vector<std::string>& records) {
  RecordArray array;
  for (const std::string& record : records) {
    array.offsets.push_back(static_cast<std::uint32_t>(array.bytes.size()));
    array.bytes.push_back(static_cast<std::uint8_t>(record.size()));
    array.bytes.insert(array.bytes.end(), record.begin(), record.end());
  }
  array.bytes.resize(array.bytes.size() + string_array_spare_bytes, 0xDD);
  return array;
}

std::uint32_t count_of(const RecordArray& array) {
  return static_cast<std::uint32_t>(array.offsets.size());
}

// The records of an array as strings (length byte included), checking on the
// way that the offset table agrees with the length bytes and that the records
// end exactly at `used_bytes`.
std::vector<std::string> records_of(const std::uint8_t* array,
                                    const std::uint32_t* offsets,
                                    std::uint32_t string_count,
                                    std::uint32_t used_bytes) {
  std::vector<std::string> records;
  std::uint32_t at = 0;
  for (std::uint32_t i = 0; i < string_count; ++i) {
    EXPECT_EQ(offsets[i], at) << "record " << i;
    records.emplace_back(array + at, array + at + 1 + array[at]);
    at += 1 + array[at];
  }
  EXPECT_EQ(at, used_bytes);
  return records;
}

TEST(StringPrecedes, ComparesFromTheLengthByteUpToASharedZero) {
  struct Case {
    std::string a;
    std::string b;
    int a_first;
    int b_first;
  };
  const Case cases[] = {
      {"C", "AX", 1, 0},           // length bytes differ: shorter first
      {"AX", "AY", 0, 0},          // the last character never counts
      {"ABX", "ACX", 1, 0},        // an earlier character decides
      {"B\0QZ"s, "B\0RW"s, 0, 0},  // a shared zero ends the comparison
      {"B\0QZ"s, "B\1QZ"s, 1, 0},  // a zero alone does not
      {"\xC8Q", "\x64Q", 0, 1},    // characters compare unsigned
      {"A", "", 1, 0},             // the empty record comes last
      {"", "", 0, 0},
  };
  for (const Case& c : cases) {
    RecordArray array = make_records({c.a, c.b});
    const std::uint32_t* offsets = array.offsets.data();
    const std::uint8_t* bytes = array.bytes.data();
    SCOPED_TRACE(testing::PrintToString(c.a) + " vs " + testing::PrintToString(c.b));
    EXPECT_EQ(string_precedes(offsets, bytes, 0, 1), c.a_first);
    EXPECT_EQ(string_precedes(offsets, bytes, 1, 0), c.b_first);
    EXPECT_EQ(string_precedes(offsets, bytes, 0, 0), 0);
    EXPECT_EQ(string_precedes(offsets, bytes, 1, 1), 0);
  }
}

// Sorted images worked out by hand, step by step. Equal records end in an
// order only the exact heap steps give:
// - AX/AY differ only in their last character and B\0QZ/B\0RW only behind a
//   shared zero; AX stays before AY but B\0RW moves before B\0QZ, unlike a
//   stable sort; the empty last record stays last.
// - Z and S are equal (one character each), as are AX and AY; the first sift
//   meets two equal children and must take the left one.
TEST(HeapSortStrings, HandBuiltArraysSortToTheirKnownImages) {
  struct Case {
    std::vector<std::string> records;
    std::vector<std::uint8_t> image;
    std::vector<std::uint32_t> offsets;
  };
  const Case cases[] = {
      {{"B\0QZ"s, "AX", "C", "BZ", "B\0RW"s, "AY", ""},
       {1, 'C', 2, 'A', 'X', 2, 'A', 'Y', 2,   'B', 'Z',
        4, 'B', 0, 'R', 'W', 4, 'B', 0,   'Q', 'Z', 0},
       {0, 2, 5, 8, 11, 16, 21}},
      {{"Z", "S", "AX", "AY"}, {1, 'Z', 1, 'S', 2, 'A', 'Y', 2, 'A', 'X'}, {0, 2, 4, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.records));
    RecordArray array = make_records(c.records);
    heap_sort_strings(array.offsets.data(), array.bytes.data(), count_of(array),
                      count_of(array) - 1);
    EXPECT_EQ(std::vector<std::uint8_t>(array.bytes.begin(),
                                        array.bytes.begin() + c.image.size()),
              c.image);
    EXPECT_EQ(array.offsets, c.offsets);
  }
}

// The two exchanges that grow the used part of an array the most: the
// longest record trades places with an empty one, and the slot resized
// first is the one that grows.
TEST(StringExchange, GrowthStaysInTheSpareBytesOfItsArray) {
  const std::string longest(76, 'a');
  const std::uint32_t array_bytes = 77 + 4 + 1;
  const std::size_t stride = array_bytes + string_array_spare_bytes;
  struct Case {
    const char* name;
    std::vector<std::string> records;
    bool with_root;
  };
  const Case cases[] = {
      {"sift-down exchange", {longest, "mid", ""}, false},
      {"root exchange", {"", "mid", longest}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordArray array = make_records(c.records);
    // Array 1 of the same block, right behind array 0's spare bytes.
    array.bytes.resize(2 * stride, 0xEE);
    if (c.with_root) {
      exchange_with_root(array.offsets.data(), array.bytes.data(), 3, 2);
    } else {
      exchange_strings(array.offsets.data(), array.bytes.data(), 3, 0, 2);
    }
    const std::vector<std::string> records =
        records_of(array.bytes.data(), array.offsets.data(), 3, array_bytes);
    EXPECT_EQ(records,
              (std::vector<std::string>{char(c.records[2].size()) + c.records[2], "\3mid",
                                        char(c.records[0].size()) + c.records[0]}));
    // At most 76 spare bytes were needed; the rest and array 1 are untouched.
    EXPECT_TRUE(std::all_of(array.bytes.begin() + array_bytes + 76,
                            array.bytes.begin() + stride,
                            [](std::uint8_t b) { return b == 0xDD; }));
    EXPECT_TRUE(std::all_of(array.bytes.begin() + stride, array.bytes.end(),
                            [](std::uint8_t b) { return b == 0xEE; }));
  }
}

TEST(StringSortArrays, GeneratedArraysSortIdenticallyAndKeepTheirRecords) {
  const std::uint32_t array_count = 3;
  for (const std::uint32_t array_bytes : {1u, 2u, 78u, 8111u}) {
    SCOPED_TRACE(array_bytes);
    const std::size_t stride = std::size_t{array_bytes} + string_array_spare_bytes;
    std::vector<std::uint8_t> arrays(array_count * stride, 0xEE);
    const int held_blocks = allocation_count;
    std::uint32_t string_count = 0;
    std::uint32_t* offsets =
        fill_string_arrays(arrays.data(), array_count, &string_count, array_bytes);

    std::vector<std::string> generated =
        records_of(arrays.data(), offsets, string_count, array_bytes);
    for (std::size_t i = 0; i < generated.size(); ++i) {
      const std::string& record = generated[i];
      const std::size_t lowest = i + 1 < generated.size() ? 1 : 0;
      EXPECT_GE(record.size() - 1, lowest);
      EXPECT_LE(record.size() - 1, 76u);
      EXPECT_TRUE(std::all_of(record.begin() + 1, record.end(),
                              [](char ch) { return std::uint8_t(ch) < 254; }));
    }
    for (std::uint32_t j = 1; j < array_count; ++j) {
      EXPECT_TRUE(std::equal(arrays.begin(), arrays.begin() + array_bytes,
                             arrays.begin() + j * stride));
      EXPECT_TRUE(std::equal(offsets, offsets + string_count,
                             offsets + std::size_t{j} * string_count));
    }
    for (std::uint32_t j = 0; j < array_count; ++j) {
      heap_sort_strings(offsets + std::size_t{j} * string_count,
                        arrays.data() + j * stride, string_count, string_count - 1);
    }

    std::sort(generated.begin(), generated.end());
    for (std::uint32_t j = 0; j < array_count; ++j) {
      const std::uint8_t* array = arrays.data() + j * stride;
      const std::uint32_t* table = offsets + std::size_t{j} * string_count;
      std::vector<std::string> sorted =
          records_of(array, table, string_count, array_bytes);
      for (std::uint32_t i = 0; i + 1 < string_count; ++i) {
        EXPECT_EQ(string_precedes(table, array, i + 1, i), 0) << "record " << i;
      }
      EXPECT_TRUE(std::equal(arrays.begin(), arrays.begin() + array_bytes, array));
      // Exchanges never needed more than 76 of the spare bytes.
      EXPECT_TRUE(std::all_of(array + array_bytes + 76, array + stride,
                              [](std::uint8_t b) { return b == 0xEE; }));
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(sorted, generated);
    }
    int error = 0;
    mem_release(offsets, &error);
    EXPECT_EQ(allocation_count, held_blocks);
  }
}

TEST(StringSortPass, SortsEveryArrayAndReleasesItsTables) {
  const std::uint32_t array_bytes = 8111;
  const std::size_t stride = array_bytes + string_array_spare_bytes;
  std::vector<std::uint8_t> expected(stride);
  std::uint32_t string_count = 0;
  std::uint32_t* offsets =
      fill_string_arrays(expected.data(), 1, &string_count, array_bytes);
  heap_sort_strings(offsets, expected.data(), string_count, string_count - 1);
  int error = 0;
  mem_release(offsets, &error);

  std::vector<std::uint8_t> arrays(4 * stride);
  const int held_blocks = allocation_count;
  time_string_sort_pass(arrays.data(), 4, array_bytes);
  EXPECT_EQ(allocation_count, held_blocks);
  for (std::size_t j = 0; j < 4; ++j) {
    EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + array_bytes,
                           arrays.begin() + j * stride))
        << "array " << j;
  }
}

const std::string number = "[0-9]+\\.[0-9]{6}";

TEST(StringSortEndToEnd, ReportsScoreAndDetailLines) {
  test_support::TempDir dir;
  const auto result =
      run_commands(dir,
                   "CUSTOMRUN=T\nDOSTRINGSORT=T\nALLSTATS=T\nNUMSTRARRAYS=2\n"
                   "STRARRAYSIZE=500\nMINSECONDS=0\n");
  ASSERT_EQ(result.exit_status, 0) << result.output;
  const std::regex tail("\nSTRING SORT:  Iterations/sec\\.: " + number +
                        "  Index: " + number + "\n  Standard Deviation: " + number +
                        "\n  Number of runs: ([5-9]|10)\n  Number of arrays: 2\n"
                        "  Array size: 500\n\\.\\.\\.done\\.\\.\\.\n$");
  EXPECT_TRUE(std::regex_search(result.output, tail)) << result.output;
}

TEST(StringSortEndToEnd, EndsWithStatusOneAtItsLimits) {
  struct Case {
    const char* commands;
    const char* tail;
  };
  const Case cases[] = {
      // A single empty record per array: no count makes a pass slow enough.
      {"STRARRAYSIZE=1\n", "STRING SORT:\nCPU:SSORT -- NUMSTRARRAYS hit.\n"},
      // 4294967295 + 100 bytes fit no block the allocator takes.
      {"STRARRAYSIZE=4294967295\nNUMSTRARRAYS=1\n",
       "STRING SORT:\nERROR CONDITION\nContext: CPU:String Sort\nCode: 1\n"},
  };
  for (const Case& c : cases) {
    test_support::TempDir dir;
    const auto result =
        run_commands(dir, "CUSTOMRUN=T\nDOSTRINGSORT=T\n" + std::string(c.commands));
    EXPECT_EQ(result.exit_status, 1) << c.commands;
    const std::string tail = c.tail;
    EXPECT_TRUE(test_support::ends_with(result.output, tail)) << result.output;
  }
}

}  // namespace
