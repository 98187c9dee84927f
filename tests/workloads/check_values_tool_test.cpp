// The expected-values tool writes back the files the build compiles: a writer
// that drifted from its file (a name, a declaration, a value's format) would
// only show when someone regenerated them.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "harness/test_table.h"
#include "test_support.h"

namespace {

using test_support::command_output;
using test_support::read_file;
using test_support::TempDir;

// The floating-point values depend on the maths library (the checks allow
// for that); everything else of their files must match exactly.
std::string without_float_values(const std::string& text) {
  static const std::regex hex_float("-?0x[0-9a-f]+(\\.[0-9a-f]*)?p[-+][0-9]+");
  return std::regex_replace(text, hex_float, "<value>");
}

TEST(CheckValuesTool, WritesEveryWorkloadsExpectedFileAsCheckedIn) {
  TempDir dir;
  for (const char* group : {"integer", "float"}) {
    std::filesystem::create_directories(dir.path / "workloads" / group);
  }
  const std::string listed = command_output(std::string("'") + QUORVEX_CHECK_VALUES +
                                            "' --write '" + dir.path.string() + "'");
  for (const Workload* workload : test_table) {
    const std::string file = workload->check_values->file;
    EXPECT_NE(listed.find(file), std::string::npos) << file;
    const std::string written = read_file(dir.file(file));
    const std::string checked_in =
        read_file(std::string(QUORVEX_SOURCE_DIR) + "/" + file);
    ASSERT_FALSE(checked_in.empty()) << file;
    if (workload->group == WorkloadGroup::integer) {
      EXPECT_EQ(written, checked_in) << file;
    } else {
      EXPECT_EQ(without_float_values(written), without_float_values(checked_in)) << file;
    }
  }
}

// A mistaken command line is refused with status 2 and the usage text.
TEST(CheckValuesTool, RefusesUnknownWorkloadsAndOptions) {
  const std::string tool = std::string("'") + QUORVEX_CHECK_VALUES + "'";
  EXPECT_EQ(command_output(tool + " --print nothing 2>&1; echo \"status $?\""),
            "quorvex_check_values: no workload nothing; one of: numeric_sort string_sort "
            "bitfield fp_emulation fourier assignment idea huffman neural_net "
            "lu_decomposition\nstatus 2\n");
  const std::string usage = command_output(tool + " --bad 2>&1; echo \"status $?\"");
  EXPECT_EQ(usage.rfind("usage: quorvex_check_values --write", 0), 0u) << usage;
  EXPECT_TRUE(test_support::ends_with(usage, "\nstatus 2\n")) << usage;
}

}  // namespace
