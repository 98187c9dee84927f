// The built executable running the Fourier and LU decomposition tests.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "test_support.h"

namespace {

// `text` with every number (a digit, then digits and points) replaced by '#'.
std::string mask_numbers(const std::string& text) {
  std::string masked;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
      masked += text[i];
      continue;
    }
    masked += '#';
    while (
        i + 1 < text.size() &&
        (std::isdigit(static_cast<unsigned char>(text[i + 1])) || text[i + 1] == '.')) {
      ++i;
    }
  }
  return masked;
}

struct WorkloadRun {
  const char* name;
  const char* commands;   // a run with a fixed count
  const char* count_row;  // its ALLSTATS row
  const char* too_big;    // a count whose block cannot be had
  const char* error_block;
};

TEST(FloatWorkloadsEndToEnd, ReportRowsAndTheErrorBlock) {
  const WorkloadRun runs[] = {
      {"FOURIER", "CUSTOMRUN=T\nDOFOUR=T\nALLSTATS=T\nFOURSIZE=7\nMINSECONDS=0\n",
       "  Number of coefficients: 7\n",
       // 2^28 coefficients of 8 bytes: one byte more than a block can hold.
       "CUSTOMRUN=T\nDOFOUR=T\nFOURSIZE=268435456\n",
       "\nERROR CONDITION\nContext: FPU:Transcendental\nCode: 1\n"},
      {"LU DECOMPOSITION",
       "CUSTOMRUN=T\nDOLU=T\nALLSTATS=T\nLUNUMARRAYS=2\nMINSECONDS=0\n",
       "  Number of arrays: 2\n",
       // 26316 copies of 101 x 101 doubles pass the largest block; the base
       // arrays already held are released before the exit.
       "CUSTOMRUN=T\nDOLU=T\nLUNUMARRAYS=26316\n",
       "\nERROR CONDITION\nContext: FPU:LU\nCode: 1\n"},
  };
  for (const WorkloadRun& run : runs) {
    const std::string name = run.name;
    test_support::TempDir dir;
    const auto result = test_support::run_commands(dir, run.commands);
    EXPECT_EQ(result.exit_status, 0) << name;
    const std::string rows = name + ":  Iterations/sec.: #  Index: #\n" +
                             "  Standard Deviation: #\n  Number of runs: #\n" +
                             run.count_row + "...done...\n";
    const std::size_t at = result.output.find("\n" + name + ":");
    ASSERT_NE(at, std::string::npos) << result.output;
    EXPECT_EQ(mask_numbers(result.output.substr(at + 1)), mask_numbers(rows));
    EXPECT_NE(result.output.find(run.count_row), std::string::npos) << result.output;

    const auto failed = test_support::run_commands(dir, run.too_big);
    EXPECT_EQ(failed.exit_status, 1) << name;
    const std::string tail = "\n" + name + ":" + run.error_block;
    EXPECT_TRUE(test_support::ends_with(failed.output, tail)) << name;
  }
}

}  // namespace
