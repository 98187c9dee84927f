// Shared by the quorvex-compare tests: the fixture records and running the
// built quorvex-compare executable.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "compare/common/record.h"
#include "test_support.h"

namespace compare_fixtures {

inline std::string path(const std::string& name) {
  return QUORVEX_SOURCE_DIR "/tests/compare/fixtures/" + name;
}

inline std::string text(const std::string& name) {
  return test_support::read_file(path(name));
}

// A fixture record; a failure to load fails the test that asked for it.
inline Record load(const std::string& name) {
  Record record;
  std::string error;
  EXPECT_TRUE(record_load(path(name), record, error)) << error;
  return record;
}

struct Run {
  int status = -1;  // -1 when the process did not exit normally
  std::string out;
  std::string err;
};

// Runs quorvex-compare with `arguments` in `dir`.
inline Run run(const std::vector<std::string>& arguments,
               const test_support::TempDir& dir) {
  test_support::ProcessOptions options;
  options.arguments = arguments;
  options.directory = dir.path;
  const test_support::ProcessResult process =
      test_support::run_process(QUORVEX_COMPARE_BINARY, options);
  return {process.exit_status, process.out, process.err};
}

}  // namespace compare_fixtures
