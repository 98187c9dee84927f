/*
 * Checks how NNET.DAT is turned into the global pattern arrays, and what is reported when it
 * cannot be. File texts are built from a few row constants and written to a temporary directory
 * that becomes the working directory, because the loader looks there. The arrays are filled with a
 * known value before a load, so slots it wrote and slots it left alone can both be checked.
 * Malformed files must give -1 and their exact message on standard output. The last test covers
 * the choice between a file and the built-in set.
 */
#include "workloads/float/training_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"
#include "working_directory.h"

namespace {

using test_support::TempDir;
using test_support::write_file;

const std::string open_failure = " CPU:NNET--error in opening file!\n";
const std::string input_failure = " CPU:NNET -- failure in reading input!\n";

// got counts the values read before the failure: 1 for "5 x 8", 2 for "5 7", and -1 when the file
// ends before the first one.
std::string header_failure(int got) {
  return " CPU:NNET -- Should read 3 items in line one; did read " + std::to_string(got) +
         "\n";
}

// Here 0 means that something other than a number was found, and -1 that the file ended.
std::string count_failure(int got) {
  return " CPU:NNET -- Should read 1 item in line 2; did read " + std::to_string(got) +
         "\n";
}

std::string repeat(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// These constants must stay above good_file, which is built from them: objects in one file are
// initialized in the order of their definitions.
const std::string zeros = "0 0 0 0 0\n";
const std::string ones = "1 1 1 1 1\n";
const std::string targets = "1 0 0 0 0 0 0 1\n";

// Two patterns: an "L" of ones in a field of zeros, then all ones.
const std::string good_file = "5 7 8\n2\n1 0 0 0 0\n" + repeat("1 0 0 0 0\n", 5) +
                              "1 1 1 1 0\n0 1 0 1 0 1 0 1\n" + repeat(ones, 7) +
                              "1 1 1 1 1 1 1 0\n";

// The same integers with every separator changed: line breaks carry no meaning.
std::string respaced(std::string text) {
  std::string out;
  // Both replacements happen in one pass, so a line break put in for a space is not replaced
  // again.
  for (char c : text) out += c == ' ' ? "\n" : c == '\n' ? " \t " : std::string(1, c);
  return out;
}

// Slots that the file does not fill keep what they held before the load.
constexpr double untouched = 0.5;

// The tests' filler of 0.5 differs from both clamp limits, 0.1 and 0.9, yet lies between them, so
// unfilled slots still pass the range check. The count of -99 exposes a load that never sets it.
void fill_training_set(double value) {
  for (auto& pattern : input_patterns)
    std::fill(std::begin(pattern), std::end(pattern), value);
  for (auto& pattern : target_patterns)
    std::fill(std::begin(pattern), std::end(pattern), value);
  pattern_count = -99;
}

// With a stride of 5, index is 5 x row + column, so index 33 is row 6, column 3.
struct Slot {
  int pattern;
  int index;
  double expected;
};

// count is the number of patterns loaded, which can be below the number the file announces: 12
// announced give 10.
struct GoodFile {
  const char* name;
  std::string file;
  int count;
  std::vector<Slot> inputs;
  std::vector<Slot> targets;
};

struct BadFile {
  const char* name;
  std::string file;
  std::string output;
};

// Writes `file` as NNET.DAT in the working directory, loads it and returns
// what the loader printed.
std::string load(const std::string& file, int expected_result) {
  write_file("NNET.DAT", file);
  // Without the refill, values from the case before could pass for values of this load.
  fill_training_set(untouched);
  testing::internal::CaptureStdout();
  // A mismatch must not leave the function early, because the capture has to be ended before
  // another can start. EXPECT_EQ carries on to the next line.
  EXPECT_EQ(load_training_set(), expected_result);
  return testing::internal::GetCapturedStdout();
}

TEST(LoadTrainingSet, StoresRowsAtTheirStrideClampedAndTargetsAsRead) {
  const std::vector<Slot> good_inputs = {{0, 0, 0.9},  {0, 1, 0.1},  {0, 30, 0.9},
                                         {0, 33, 0.9}, {0, 34, 0.1}, {1, 17, 0.9}};
  const std::vector<Slot> good_targets = {{0, 0, 0}, {0, 7, 1}, {1, 6, 1}, {1, 7, 0}};
  // The first header value is the distance between row starts and the second the number of rows.
  // At stride 10, four rows start at slots 0, 10, 20 and 30, and the last ends at slot 34, the
  // final one. The third value does not set the number of targets: the "5 7 0" file still has
  // eight read.
  const GoodFile cases[] = {
      {"good file", good_file, 2, good_inputs, good_targets},
      {"values spread over lines", respaced(good_file), 2, good_inputs, good_targets},
      {"12 patterns: the first 10 load, the rest is never read",
       "5 7 8\n12\n" + repeat(repeat(ones, 7) + targets, 10) + "not numbers",
       10,
       {{9, 34, 0.9}, {9, 0, 0.9}},
       {{9, 0, 1}, {9, 7, 1}}},
      {"inputs clamped, targets as read, out-of-range values saturate",
       "5 7 0\n1\n0 1 5 -3 2147483647\n" + repeat(zeros, 5) + "-99999999999 0 0 0 0\n" +
           "5 -3 2 0 1 -1 18446744073709551617 -99999999999\n",
       1,
       {{0, 0, 0.1}, {0, 1, 0.9}, {0, 2, 0.9}, {0, 3, 0.1}, {0, 4, 0.9}, {0, 30, 0.1}},
       {{0, 0, 5}, {0, 1, -3}, {0, 5, -1}, {0, 6, 2147483647.0}, {0, 7, -2147483648.0}}},
      {"stride 10: four rows spaced apart, the slots between kept",
       "10 4 8\n1\n" + repeat(ones, 4) + targets,
       1,
       {{0, 4, 0.9}, {0, 5, untouched}, {0, 29, untouched}, {0, 30, 0.9}, {0, 34, 0.9}},
       {}},
      {"stride 0: every row on the first five slots",
       "0 7 8\n1\n" + repeat(zeros, 6) + ones + targets,
       1,
       {{0, 4, 0.9}, {0, 5, untouched}},
       {}},
      {"no patterns: nothing read, not even the rows' geometry",
       "6 7 8\n0\n",
       0,
       {{0, 0, untouched}},
       {}},
  };
  TempDir dir;
  WorkingDirectory inside(dir.path);
  for (const GoodFile& c : cases) {
    SCOPED_TRACE(c.name);
    // A successful load prints nothing.
    EXPECT_EQ(load(c.file, 0), "");
    EXPECT_EQ(pattern_count, c.count);
    for (const Slot& s : c.inputs) {
      EXPECT_EQ(input_patterns[s.pattern][s.index], s.expected) << "input " << s.index;
    }
    for (const Slot& s : c.targets) {
      EXPECT_EQ(target_patterns[s.pattern][s.index], s.expected) << "target " << s.index;
    }
    // Every slot of a loaded pattern ends inside the clamp range.
    for (int p = 0; p < pattern_count; ++p) {
      for (double value : input_patterns[p]) EXPECT_TRUE(value >= 0.1 && value <= 0.9);
    }
  }
}

TEST(LoadTrainingSet, RefusesMalformedFilesWithTheirMessage) {
  const std::string pattern = repeat(ones, 7) + targets;
  // The message tells which step failed: header, pattern count or pattern data. Bad geometry
  // counts as an input failure. With stride 6 the seventh row would start at slot 36, beyond the
  // last slot, 34. With stride 2147483647 the third row's start, twice that, does not fit in 32
  // bits, so a wrapped product must not pass as a valid slot.
  const BadFile cases[] = {
      {"empty file", "", header_failure(-1)},
      {"two header values", "5 7\n", header_failure(2)},
      {"a word in the header", "5 x 8\n1\n", header_failure(1)},
      // The count becomes the third header value and the first input value
      // the count, so the last target line comes out one value short.
      {"two header values before a whole pattern", "5 7\n1\n" + pattern, input_failure},
      {"no pattern count", "5 7 8\n", count_failure(-1)},
      {"a word for the pattern count", "5 7 8\nten\n", count_failure(0)},
      {"short input row", "5 7 8\n1\n" + repeat(ones, 3) + "0 1 0\n", input_failure},
      {"a word in an input row", "5 7 8\n1\n" + ones + "0 1 - 1 0\n", input_failure},
      {"fewer patterns than announced", "5 7 8\n2\n" + pattern, input_failure},
      {"rows past the last slot", "6 7 8\n1\n" + pattern, input_failure},
      {"negative stride", "-5 7 8\n1\n" + pattern, input_failure},
      {"negative row count", "5 -1 8\n1\n" + targets, input_failure},
      {"stride whose product overflows", "2147483647 3 8\n1\n" + pattern, input_failure},
      {"short target line", "5 7 8\n1\n" + repeat(ones, 7) + "0 1 0 1\n", input_failure},
      {"missing target line", "5 7 8\n1\n" + repeat(ones, 7), input_failure},
  };
  TempDir dir;
  WorkingDirectory inside(dir.path);
  for (const BadFile& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(load(c.file, -1), c.output);
  }
}

// Holds a copy of the whole arrays, including slots of patterns beyond count. Two sets therefore
// compare equal only if the arrays held the same filler before each load.
struct TrainingSet {
  int count;
  std::vector<double> inputs;
  std::vector<double> targets;
  bool operator==(const TrainingSet&) const = default;
};

TrainingSet loaded_set() {
  const double* in = &input_patterns[0][0];
  const double* out = &target_patterns[0][0];
  return {pattern_count, std::vector<double>(in, in + sizeof input_patterns / sizeof *in),
          std::vector<double>(out, out + sizeof target_patterns / sizeof *out)};
}

TEST(LoadTrainingSet, FallsBackToTheBuiltInSetOnlyWhenNoFileIsThere) {
  {
    // The inner block ends the stay in data before the temporary directory is entered.
    WorkingDirectory inside(std::filesystem::path(QUORVEX_SOURCE_DIR) / "data");
    fill_training_set(0.0);
    ASSERT_EQ(load_training_set(), 0);
  }
  // Copied now because the next load writes to the same global arrays.
  const TrainingSet project_file = loaded_set();
  EXPECT_EQ(project_file.count, 10);

  TempDir dir;
  WorkingDirectory inside(dir.path);
  // The same filler as before the first load, as the comparison covers unfilled slots too. It also
  // wipes the project's values, so a fallback that stored nothing would not compare equal.
  fill_training_set(0.0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(load_training_set(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(loaded_set() == project_file);

  // A name that is there but cannot be opened is an error, not a fallback.
  std::filesystem::create_symlink("no-such-file", "NNET.DAT");
  // Opening a link to a missing target fails with the same error as a missing file, so the loader
  // cannot tell the two apart by that error alone.
  testing::internal::CaptureStdout();
  EXPECT_EQ(load_training_set(), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), open_failure);
}

}  // namespace
