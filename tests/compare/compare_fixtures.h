// Shared by the quorvex-compare tests: the fixture records and running the
// built quorvex-compare executable.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "compare/record.h"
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

// Runs quorvex-compare with `arguments` (test-owned, single-quoted) in `dir`.
inline Run run(const std::vector<std::string>& arguments,
               const test_support::TempDir& dir) {
  std::string command = "cd '" + dir.path.string() + "' && '" QUORVEX_COMPARE_BINARY "'";
  for (const std::string& argument : arguments) command += " '" + argument + "'";
  command += " 2>'" + dir.file("stderr.txt") + "'";
  Run result;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    result.out.append(buffer, got);
  const int status = pclose(pipe);
  if (status != -1 && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  result.err = test_support::read_file(dir.file("stderr.txt"));
  return result;
}

}  // namespace compare_fixtures
