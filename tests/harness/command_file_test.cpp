#include "harness/command_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "harness/test_table.h"
#include "support/run_settings.h"
#include "test_support.h"
#include "workloads/params.h"

namespace {

using test_support::reset_run_state;

// Feeds the text to read_command_file as a file's contents and returns what
// it wrote to standard output.
std::string read_commands(const std::string& contents) {
  std::FILE* file = std::tmpfile();
  std::fwrite(contents.data(), 1, contents.size(), file);
  std::rewind(file);
  ::testing::internal::CaptureStdout();
  read_command_file(file);
  std::fflush(stdout);
  std::fclose(file);
  return ::testing::internal::GetCapturedStdout();
}

bool only_enabled(std::initializer_list<int> wanted) {
  for (int i = 0; i < test_count; ++i) {
    const bool expected = std::find(wanted.begin(), wanted.end(), i) != wanted.end();
    if ((tests_enabled[i] != 0) != expected) return false;
  }
  return true;
}

TEST(CommandFile, LinesKeywordsAndValues) {
  const std::string piece_38 = "NUMMINSECONDS=7xxxxxxxxxxxxxxxxxxxxxxx";  // 38 characters
  ASSERT_EQ(piece_38.size(), 38u);
  struct Case {
    const char* name;
    std::string contents;
    std::string output;
    std::function<bool()> holds;
  };
  const Case cases[] = {
      {"long line read in 38-character pieces", piece_38 + "NUMARRAYSIZE=9\n", "",
       [] {
         return numeric_sort_params.min_seconds == 7 &&
                numeric_sort_params.array_length == 9;
       }},
      {"38 characters then a line end: an empty piece follows", piece_38 + "\n",
       "**COMMAND FILE ERROR at LINE:\n \n",
       [] { return numeric_sort_params.min_seconds == 7; }},
      {"last line without a line end", "NUMARRAYSIZE=55", "",
       [] { return numeric_sort_params.array_length == 55; }},
      {"CR LF line ends", "NUMARRAYSIZE=77\r\nALLSTATS=T\r\n", "",
       [] { return numeric_sort_params.array_length == 77 && show_all_stats == 1; }},
      {"empty key", "=5\n",
       "**COMMAND FILE ERROR -- UNKNOWN PARAM: ", [] { return true; }},
      {"unknown key, upper-cased, no line end", "foo=1\nNUMARRAYSIZE=3\n",
       "**COMMAND FILE ERROR -- UNKNOWN PARAM: FOO",
       [] { return numeric_sort_params.array_length == 3; }},
      {"key with a trailing blank matches nothing", "ALLSTATS =T\n",
       "**COMMAND FILE ERROR -- UNKNOWN PARAM: ALLSTATS ",
       [] { return show_all_stats == 0; }},
      {"line without an equals sign, and an empty line", "hello\n\n",
       "**COMMAND FILE ERROR at LINE:\n hello\n**COMMAND FILE ERROR at LINE:\n \n",
       [] { return true; }},
      {"keys are case-insensitive, values keep their case", "allStats=t\n", "",
       [] { return show_all_stats == 1; }},
      {"leading blanks: a number converts, a flag reads 0",
       "NUMARRAYSIZE= \t42\nALLSTATS= T\n", "",
       [] { return numeric_sort_params.array_length == 42 && show_all_stats == 0; }},
      {"flag values", "DONUMSORT=yes\nDOSTRINGSORT=true\nDOBITFIELD=1\n", "",
       [] {
         return tests_enabled[0] == 0 && tests_enabled[1] == 1 && tests_enabled[2] == 0;
       }},
      {"16-bit count keeps the low 16 bits and marks calibrated", "NUMNUMARRAYS=65537\n",
       "",
       [] {
         return numeric_sort_params.array_count == 1 &&
                numeric_sort_params.calibrated == 1;
       }},
      {"-1 into an unsigned field", "NUMARRAYSIZE=-1\n", "",
       [] { return numeric_sort_params.array_length == 4294967295u; }},
      {"32-bit wrap without a range check", "GLOBALMINTICKS=4294967297\n", "",
       [] { return min_pass_ticks == 1; }},
      {"no digits give 0", "ALIGN=abc\n", "", [] { return alloc_alignment == 0; }},
      {"MINSECONDS overrides an earlier per-test value",
       "NUMMINSECONDS=9\nMINSECONDS=3\n", "",
       [] { return numeric_sort_params.min_seconds == 3 && lu_params.min_seconds == 3; }},
      {"a per-test value after MINSECONDS stands", "MINSECONDS=3\nNUMMINSECONDS=9\n", "",
       [] {
         return numeric_sort_params.min_seconds == 9 && fourier_params.min_seconds == 3;
       }},
      {"CUSTOMRUN overrides earlier switches", "DONUMSORT=F\nCUSTOMRUN=F\n", "",
       [] {
         return only_enabled({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) && custom_run == 0;
       }},
      {"switches after CUSTOMRUN stand", "CUSTOMRUN=T\nDOLU=T\nDOIDEA=t\n", "",
       [] {
         return only_enabled({6, 9}) && custom_run == 1;
       }},
      {"every count keyword marks its record calibrated",
       "NUMSTRARRAYS=2\nNUMBITOPS=3\nEMFLOOPS=4\nFOURSIZE=5\nASSIGNARRAYS=6\n"
       "IDEALOOPS=7\nHUFFLOOPS=8\nNNETLOOPS=9\nLUNUMARRAYS=10\n",
       "",
       [] {
         return string_sort_params.calibrated && string_sort_params.array_count == 2 &&
                bitfield_params.calibrated && bitfield_params.op_count == 3 &&
                fp_emulation_params.calibrated && fp_emulation_params.loop_count == 4 &&
                fourier_params.calibrated && fourier_params.coefficient_count == 5 &&
                assignment_params.calibrated && assignment_params.array_count == 6 &&
                idea_params.calibrated && idea_params.loop_count == 7 &&
                huffman_params.calibrated && huffman_params.loop_count == 8 &&
                neural_net_params.calibrated && neural_net_params.loop_count == 9 &&
                lu_params.calibrated && lu_params.array_count == 10;
       }},
      {"size keywords leave calibration alone",
       "STRARRAYSIZE=100\nBITFIELDSIZE=9000\nEMFARRAYSIZE=16\nIDEARRAYSIZE="
       "80\nHUFARRAYSIZE=64\n",
       "",
       [] {
         return !string_sort_params.calibrated && string_sort_params.array_bytes == 100 &&
                !bitfield_params.calibrated && bitfield_params.field_words == 9000 &&
                !fp_emulation_params.calibrated &&
                fp_emulation_params.array_length == 16 && !idea_params.calibrated &&
                idea_params.array_bytes == 80 && !huffman_params.calibrated &&
                huffman_params.array_bytes == 64;
       }},
      {"NUL bytes end the line's text",
       std::string("NUMARRAYSIZE=12\0junk\nALLSTATS=T\n", 32), "",
       [] { return numeric_sort_params.array_length == 12 && show_all_stats == 1; }},
  };
  for (const Case& c : cases) {
    reset_run_state();
    EXPECT_EQ(read_commands(c.contents), c.output) << c.name;
    EXPECT_TRUE(c.holds()) << c.name;
  }
  reset_run_state();
}

TEST(CommandFile, OutfileOpensForAppendingAndEchoes) {
  test_support::TempDir dir;
  test_support::write_file(dir.file("out.txt"), "kept\n");
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path);
  reset_run_state();
  read_commands("OUTFILE=out.txt\n");
  std::filesystem::current_path(previous);
  EXPECT_STREQ(output_file_name, "out.txt");
  EXPECT_EQ(echo_to_file, 1);
  ASSERT_NE(output_file, nullptr);
  std::fclose(output_file);
  EXPECT_EQ(test_support::read_file(dir.file("out.txt")), "kept\n");
  reset_run_state();
}

TEST(HandleArgument, RejectedFormsAndCaseOfTheFileName) {
  test_support::TempDir dir;
  const std::string lower = dir.file("lower.cmd");
  test_support::write_file(lower, "NUMARRAYSIZE=31\n");
  reset_run_state();

  for (const char* rejected : {"x", "-?", "-d", "-", "c"}) {
    std::string argument = rejected;
    EXPECT_EQ(handle_argument(argument.data()), -1) << rejected;
  }

  ::testing::internal::CaptureStdout();
  std::string missing = "-cno-such-file.cmd";
  EXPECT_EQ(handle_argument(missing.data()), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "**Error opening file: no-such-file.cmd\n");

  // The upper-cased name does not exist here; the name as typed does.
  std::string argument = "-C" + lower;
  EXPECT_EQ(handle_argument(argument.data()), 0);
  EXPECT_EQ(numeric_sort_params.array_length, 31u);

  ::testing::internal::CaptureStdout();
  std::string directory = "-c" + dir.path.string();
  EXPECT_EQ(handle_argument(directory.data()), -1);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("**Error"), std::string::npos);
  reset_run_state();
}

}  // namespace
