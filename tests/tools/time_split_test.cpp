// quorvex_time_split on records whose times it must print as they are.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// The OTHER cell (wall less every part) of the first test's row.
std::string other_cell(const std::string& output) {
  std::istringstream lines(output);
  std::string line;
  std::getline(lines, line);  // the heading
  std::getline(lines, line);
  std::istringstream words(line);
  std::vector<std::string> cells;
  for (std::string word; words >> word;) cells.push_back(word);
  return cells.size() >= 2 ? cells[cells.size() - 2] : "";
}

TEST(TimeSplit, TheRestIsPrintedWithItsSignOnlyWhenItHasOne) {
  const struct {
    double timed;  // the parts other than timed sum to 0.6 of a wall of 1.0
    const char* other;
  } cases[] = {
      {0.4004, "0.00"},  // a rounding hair below zero
      {0.3996, "0.00"},
      {0.42, "-0.02"},  // parts that really exceed the wall
      {0.30, "0.10"},
  };
  test_support::TempDir dir;
  for (const auto& c : cases) {
    nlohmann::json record =
        nlohmann::json::parse(test_support::read_file(QUORVEX_SOURCE_DIR "/tests/compare/fixtures/base4.json"));
    record["tests"][0]["time"] = {{"wall", 1.0},  {"calibration", 0.5}, {"setup", 0.1},
                                  {"timed", c.timed}, {"validation", 0.0}, {"probe", 0.0}};
    const std::string path = dir.file("r.json");
    test_support::write_file(path, record.dump());
    test_support::ProcessOptions options;
    options.arguments = {path};
    const test_support::ProcessResult run = test_support::run_process(QUORVEX_TIME_SPLIT, options);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(other_cell(run.out), c.other) << c.timed << "\n" << run.out;
  }
}

}  // namespace
