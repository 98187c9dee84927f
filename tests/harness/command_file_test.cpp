/*
 * Checks how command-file lines and command-line arguments become run settings, and how bad ones
 * are reported. Most tests run a table of cases: each case starts from fresh_run_settings, feeds
 * its text or words to the reader, then compares the captured standard output and the resulting
 * values. Some results land in the RunSettings object, others in parameter records and switches
 * that are global to the program, so the fresh start has to come before each read. Reading and
 * range checking are separate steps: a value is read first, and report_bad_settings judges it
 * afterwards.
 */
#include "harness/command_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "harness/keywords.h"
#include "harness/run_options.h"
#include "harness/test_table.h"
#include "support/run_settings.h"
#include "test_support.h"
#include "workloads/float/fourier.h"
#include "workloads/float/lu.h"
#include "workloads/float/neural_net.h"
#include "workloads/integer/assignment.h"
#include "workloads/integer/bitfield.h"
#include "workloads/integer/fp_emulation.h"
#include "workloads/integer/huffman.h"
#include "workloads/integer/idea.h"
#include "workloads/integer/numeric_sort.h"
#include "workloads/integer/string_sort.h"

namespace {

using test_support::fresh_run_settings;

// Feeds the text to read_command_file as a file's contents and returns what
// it wrote to standard output.
std::string read_commands(RunSettings& settings, const std::string& contents) {
  // tmpfile opens in binary mode, so CR and NUL bytes reach the reader unchanged, and the file
  // disappears when it is closed.
  std::FILE* file = std::tmpfile();
  // The length is passed explicitly because the contents may hold NUL bytes, at which a string
  // function would stop.
  std::fwrite(contents.data(), 1, contents.size(), file);
  // After writing, the position is at the end of the file. Rewinding lets the reader start at the
  // first byte, and C also requires a reposition between writing and reading the same stream.
  std::rewind(file);
  ::testing::internal::CaptureStdout();
  read_command_file(settings, file);
  // Pushes the reader's buffered output through while the capture is still on.
  std::fflush(stdout);
  std::fclose(file);
  return ::testing::internal::GetCapturedStdout();
}

// Compares the switches with the wanted set in both directions. With {6, 9}, the answer is false
// if test 6 is off and also if test 3 is on. The numbers are positions in tests_enabled, and any
// nonzero switch counts as on.
bool only_enabled(std::initializer_list<int> wanted) {
  for (int i = 0; i < test_count; ++i) {
    const bool expected = std::find(wanted.begin(), wanted.end(), i) != wanted.end();
    if ((tests_enabled[i] != 0) != expected) return false;
  }
  return true;
}

TEST(CommandFile, LinesKeywordsAndValues) {
  // The number ends at the first character that is not a digit, so this line sets the minimum
  // seconds to 7 however many x's follow. The x's only bring the line to its exact length, which
  // the next line confirms.
  const std::string line_38 = "NUMMINSECONDS=7xxxxxxxxxxxxxxxxxxxxxxx";  // 38 characters
  ASSERT_EQ(line_38.size(), 38u);
  const std::string long_name(200, 'n');
  // One command file and what must follow from it. `output` is everything the reader prints, so an
  // empty string means it stayed silent. `holds` runs after the read; it is given the settings,
  // but many cases look at the global parameter records instead.
  struct Case {
    const char* name;
    std::string contents;
    std::string output;
    std::function<bool(const RunSettings&)> holds;
  };
  const Case cases[] = {
      {"a long line is one line", line_38 + "NUMARRAYSIZE=9\n", "",
       [](const RunSettings&) {
         // If the line were cut after 38 characters, the remainder, NUMARRAYSIZE=9, would be taken
         // as a line of its own and the length would be 9. It stays at 8111, the value it has when
         // no line sets it.
         return numeric_sort_params.min_seconds == 7 &&
                numeric_sort_params.array_length == 8111;
       }},
      {"38 characters then a line end: nothing spurious", line_38 + "\n", "",
       [](const RunSettings&) { return numeric_sort_params.min_seconds == 7; }},
      {"a text value takes the rest of its line, however long",
       "OUTFILE=" + long_name + "\r\n", "",
       [&](const RunSettings& s) { return s.output_file_name == long_name; }},
      {"a trailing CR is never part of a value", "OUTFILE=out file.txt\r\n", "",
       [](const RunSettings& s) { return s.output_file_name == "out file.txt"; }},
      {"last line without a line end", "NUMARRAYSIZE=55", "",
       [](const RunSettings&) { return numeric_sort_params.array_length == 55; }},
      {"CR LF line ends", "NUMARRAYSIZE=77\r\nALLSTATS=T\r\n", "",
       [](const RunSettings& s) {
         return numeric_sort_params.array_length == 77 && s.show_all_stats == 1;
       }},
      {"empty key", "=5\n", "**COMMAND FILE ERROR -- UNKNOWN PARAM: \n",
       [](const RunSettings&) { return true; }},
      {"unknown key, upper-cased, a whole line", "foo=1\nNUMARRAYSIZE=3\n",
       "**COMMAND FILE ERROR -- UNKNOWN PARAM: FOO\n",
       [](const RunSettings&) { return numeric_sort_params.array_length == 3; }},
      {"key with a trailing blank matches nothing", "ALLSTATS =T\n",
       "**COMMAND FILE ERROR -- UNKNOWN PARAM: ALLSTATS \n",
       [](const RunSettings& s) { return s.show_all_stats == 0; }},
      {"line without an equals sign; blank lines and comments are skipped",
       "hello\n\n  \t\n# ALLSTATS=T\n#\n", "**COMMAND FILE ERROR at LINE:\n hello\n",
       [](const RunSettings& s) { return s.show_all_stats == 0; }},
      {"a line over the limit is refused whole",
       "NUMARRAYSIZE=" + std::string(5000, '7') + "\nALLSTATS=T\n",
       "**COMMAND FILE ERROR -- LINE TOO LONG (over 4096 characters): "
       "NUMARRAYSIZE=777777777777777777777777777...\n",
       [](const RunSettings& s) {
         // The line has 13 + 5000 = 5013 characters, over the limit of 4096. None of it is
         // applied, so the length stays 8111, and reading picks up again at the next line, where
         // ALLSTATS=T takes effect.
         return numeric_sort_params.array_length == 8111 && s.show_all_stats == 1;
       }},
      {"keys are case-insensitive, values keep their case", "allStats=t\n", "",
       [](const RunSettings& s) { return s.show_all_stats == 1; }},
      {"leading blanks: a number converts, a flag reads false with a warning",
       "NUMARRAYSIZE= \t42\nALLSTATS= T\n",
       "**COMMAND FILE WARNING -- ALLSTATS= T: not T or F, taken as false\n",
       [](const RunSettings& s) {
         // Number conversion skips the blank and the tab and finds 42. A flag is judged by its
         // first character, here a blank, which is neither T nor F.
         return numeric_sort_params.array_length == 42 && s.show_all_stats == 0;
       }},
      {"flag values: T and F quietly, anything else false with a warning",
       "DONUMSORT=yes\nDOSTRINGSORT=true\nDOBITFIELD=1\nDOFOUR=False\nDOLU=\n",
       "**COMMAND FILE WARNING -- DONUMSORT=yes: not T or F, taken as false\n"
       "**COMMAND FILE WARNING -- DOBITFIELD=1: not T or F, taken as false\n"
       "**COMMAND FILE WARNING -- DOLU=: not T or F, taken as false\n",
       [](const RunSettings&) {
         // Only the first letter counts, in either case: "true" switches test 1 on and "False"
         // switches test 4 off, both without a warning. "yes", "1" and an empty value match
         // neither letter and read as false.
         return tests_enabled[0] == 0 && tests_enabled[1] == 1 && tests_enabled[2] == 0 &&
                tests_enabled[4] == 0 && tests_enabled[9] == 0;
       }},
      {"a count marks its record calibrated", "NUMNUMARRAYS=65535\n", "",
       [](const RunSettings&) {
         // Giving a count does two things, and both matter: it stores the number and sets
         // `calibrated`. The size keywords further down store a value without setting it.
         return numeric_sort_params.array_count == 65535 &&
                numeric_sort_params.calibrated == 1;
       }},
      {"no digits give 0", "ALIGN=abc\n", "",
       [](const RunSettings&) { return alloc_alignment == 0; }},
      {"MINSECONDS overrides an earlier per-test value",
       "NUMMINSECONDS=9\nMINSECONDS=3\n", "",
       [](const RunSettings&) {
         // MINSECONDS writes its value into the tests when its line is read, so the earlier 9 is
         // replaced. The LU record shows that a test nobody named receives it too.
         return numeric_sort_params.min_seconds == 3 && lu_params.min_seconds == 3;
       }},
      {"a per-test value after MINSECONDS stands", "MINSECONDS=3\nNUMMINSECONDS=9\n", "",
       [](const RunSettings&) {
         // The same rule in the other order: the later line wins for the test it names, and the
         // other tests keep 3.
         return numeric_sort_params.min_seconds == 9 && fourier_params.min_seconds == 3;
       }},
      {"CUSTOMRUN overrides earlier switches", "DONUMSORT=F\nCUSTOMRUN=F\n", "",
       [](const RunSettings& s) {
         // CUSTOMRUN=F switches all ten tests on, which undoes the DONUMSORT=F above it.
         return only_enabled({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) && s.custom_run == 0;
       }},
      {"switches after CUSTOMRUN stand", "CUSTOMRUN=T\nDOLU=T\nDOIDEA=t\n", "",
       [](const RunSettings& s) {
         // CUSTOMRUN=T switches every test off, so only the ones named after it, 9 and 6, are left
         // on. Put before CUSTOMRUN, those two lines would have no effect.
         return only_enabled({6, 9}) && s.custom_run == 1;
       }},
      {"every count keyword marks its record calibrated",
       "NUMSTRARRAYS=2\nNUMBITOPS=3\nEMFLOOPS=4\nFOURSIZE=5\nASSIGNARRAYS=6\n"
       "IDEALOOPS=7\nHUFFLOOPS=8\nNNETLOOPS=9\nLUNUMARRAYS=10\n",
       "",
       [](const RunSettings&) {
         // Each keyword has its own number, from 2 to 10, so a value stored in the wrong record
         // would show.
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
       [](const RunSettings&) {
         // Each flag is tested together with the new size. The size shows that the line was
         // applied, so a clear flag cannot be explained by the line having been ignored.
         return !string_sort_params.calibrated && string_sort_params.array_bytes == 100 &&
                !bitfield_params.calibrated && bitfield_params.field_words == 9000 &&
                !fp_emulation_params.calibrated &&
                fp_emulation_params.array_length == 16 && !idea_params.calibrated &&
                idea_params.array_bytes == 80 && !huffman_params.calibrated &&
                huffman_params.array_bytes == 64;
       }},
      {"NUL bytes end the line's text",
       std::string("NUMARRAYSIZE=12\0junk\nALLSTATS=T\n", 32), "",
       [](const RunSettings& s) {
         // The 32 given to the string constructor counts the bytes including the NUL: 15 before
         // it, the NUL, 5 for the rest of that line and 11 for the next. Without a length the text
         // would end at the NUL. The reader drops "junk" but still finds the line end, so the
         // following line is read normally.
         return numeric_sort_params.array_length == 12 && s.show_all_stats == 1;
       }},
  };
  for (const Case& c : cases) {
    // The parameter records are global, so a value left by one case would otherwise decide the
    // next. Many cases rely on untouched values such as the length 8111.
    RunSettings settings = fresh_run_settings();
    EXPECT_EQ(read_commands(settings, c.contents), c.output) << c.name;
    EXPECT_TRUE(c.holds(settings)) << c.name;
  }
}

// Every value outside its keyword's range is refused before the run, as the
// user wrote it; the last value written is the one judged.
TEST(CommandFile, OutOfRangeValuesAreRefusedAsWritten) {
  // `contents` is also the label shown when a case fails. A refusing case holds a single bad
  // setting, which is why the expected result below is 1 or 0.
  struct Case {
    const char* contents;
    const char* refusal;  // empty: accepted
  };
  // The check has to work on the value as written, not on one already squeezed into its field.
  // 65536 would wrap to 0 in 16 bits, and 4294967297 would wrap to 1 in 32 bits and pass as good.
  // "12x" reads as 12, which is not a multiple of 8, and the message still quotes the x. The
  // accepted cases include both ends of a range.
  const Case cases[] = {
      {"NUMNUMARRAYS=70000\n",
       "**Setting out of range: NUMNUMARRAYS=70000 (accepted: 1 to 65535)\n"},
      {"NUMNUMARRAYS=65536\n",
       "**Setting out of range: NUMNUMARRAYS=65536 (accepted: 1 to 65535)\n"},
      {"NUMSTRARRAYS=0\n",
       "**Setting out of range: NUMSTRARRAYS=0 (accepted: 1 to 65535)\n"},
      {"NUMARRAYSIZE=-1\n",
       "**Setting out of range: NUMARRAYSIZE=-1 (accepted: 1 to 4294967295)\n"},
      {"GLOBALMINTICKS=4294967297\n",
       "**Setting out of range: GLOBALMINTICKS=4294967297 (accepted: 0 to 4294967295)\n"},
      {"MINSECONDS=99999999999999999999999\n",
       "**Setting out of range: MINSECONDS=99999999999999999999999 (accepted: 0 to "
       "4294967295)\n"},
      {"IDEARRAYSIZE=12x\n",
       "**Setting out of range: IDEARRAYSIZE=12x (accepted: 8 to 4294967288, a multiple "
       "of 8)\n"},
      {"ALIGN=12\n",
       "**Setting out of range: ALIGN=12 (accepted: 0 to 16777216, a multiple of 8)\n"},
      {"HUFARRAYSIZE=536870912\n",
       "**Setting out of range: HUFARRAYSIZE=536870912 (accepted: 2 to 536870911)\n"},
      {"NUMNUMARRAYS=0\nNUMNUMARRAYS=12\n", ""},
      {"NUMNUMARRAYS=65535\nALIGN=0\nGLOBALMINTICKS=4294967295\n", ""},
  };
  for (const Case& c : cases) {
    RunSettings settings = fresh_run_settings();
    // What reading prints is dropped here; only the output of report_bad_settings is compared.
    read_commands(settings, c.contents);
    ::testing::internal::CaptureStdout();
    const int refused = report_bad_settings(settings);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.refusal) << c.contents;
    EXPECT_EQ(refused, c.refusal[0] != '\0' ? 1 : 0) << c.contents;
  }
}

// Arguments as a user types them; every -c file is read at once.
TEST(HandleArguments, OptionsFilesAndRejectedForms) {
  test_support::TempDir dir;
  const std::string lower = dir.file("lower.cmd");
  test_support::write_file(lower, "NUMARRAYSIZE=31\n");
  // `arguments` leaves out the program name, which is added when the case runs. `output` is the
  // complete text printed.
  struct Case {
    std::vector<std::string> arguments;
    ArgumentsVerdict verdict;
    std::string output;
  };
  // A file name may be joined to -c or follow it, and -C works the same way. --help wins over
  // --worker, whereas --worker wins over a command file. An empty name after --json is refused
  // like a missing one. --copies takes its number only after an equals sign, so "--copies 2" is an
  // unknown argument. A directory given to -c can be opened but not read, which gives it a
  // different message from a file that does not exist.
  const Case cases[] = {
      {{}, ArgumentsVerdict::run, ""},
      {{"-c" + lower}, ArgumentsVerdict::run, ""},
      {{"-C", lower}, ArgumentsVerdict::run, ""},
      {{"--json=r.json", "-c", lower}, ArgumentsVerdict::run, ""},
      {{"--help"}, ArgumentsVerdict::help, ""},
      {{"-h"}, ArgumentsVerdict::help, ""},
      {{"-?"}, ArgumentsVerdict::help, ""},
      {{"--version"}, ArgumentsVerdict::version, ""},
      {{"-c", lower, "--worker"}, ArgumentsVerdict::worker, ""},
      {{"--worker", "--help"}, ArgumentsVerdict::help, ""},
      {{"--worker=T"}, ArgumentsVerdict::bad, "**Unknown argument: --worker=T\n"},
      {{"x"}, ArgumentsVerdict::bad, "**Unknown argument: x\n"},
      {{"-d"}, ArgumentsVerdict::bad, "**Unknown argument: -d\n"},
      {{"-"}, ArgumentsVerdict::bad, "**Unknown argument: -\n"},
      {{"-c"}, ArgumentsVerdict::bad, "**Error: -c needs a command file name\n"},
      {{"--json="}, ArgumentsVerdict::bad, "**Error: --json= needs a file name\n"},
      {{"--json"}, ArgumentsVerdict::bad, "**Error: --json needs a file name\n"},
      {{"--json", ""}, ArgumentsVerdict::bad, "**Error: --json needs a file name\n"},
      {{"--copies=x"},
       ArgumentsVerdict::bad,
       "**Error: --copies= needs a number of copies, not \"x\"\n"},
      {{"--copies", "2"}, ArgumentsVerdict::bad, "**Unknown argument: --copies\n"},
      {{"--quietly"}, ArgumentsVerdict::bad, "**Unknown argument: --quietly\n"},
      {{"-cno-such-file.cmd"},
       ArgumentsVerdict::bad,
       "**Error opening file: no-such-file.cmd\n"},
      {{"-c", dir.path.string()},
       ArgumentsVerdict::bad,
       "**Error reading file: " + dir.path.string() + "\n"},
  };
  for (const Case& c : cases) {
    RunSettings settings = fresh_run_settings();
    // `words` owns the characters and argv only points at them. The list must be complete before
    // the pointers are taken, because a growing vector moves its strings and would leave argv
    // pointing at the old places.
    std::vector<std::string> words = {"quorvex"};
    words.insert(words.end(), c.arguments.begin(), c.arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(handle_arguments(settings, static_cast<int>(argv.size()), argv.data()),
              c.verdict)
        << words.back();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.output) << words.back();
    // Arguments are read, never rewritten.
    for (std::size_t k = 1; k < words.size(); ++k) {
      // words[0] is the program name, so word k belongs to argument k - 1.
      EXPECT_EQ(words[k], k - 1 < c.arguments.size() ? c.arguments[k - 1] : "");
    }
  }
  // The verdict alone does not show that a -c file was applied. This run combines a command file
  // with a record name and checks that both arrive: 31 from the file, r.json from the option.
  RunSettings settings = fresh_run_settings();
  std::vector<std::string> words = {"quorvex", "-c" + lower, "--json=r.json"};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  ASSERT_EQ(handle_arguments(settings, 3, argv.data()), ArgumentsVerdict::run);
  EXPECT_EQ(numeric_sort_params.array_length, 31u);
  EXPECT_EQ(settings.record_file_name, "r.json");
}

// Every setting's value as the record lists it, then what the range check
// prints.
std::vector<std::string> settings_and_refusals(const RunSettings& settings) {
  // One "name=value" entry per keyword in table order, with the range check's text last. That text
  // is added even when it is empty, so two results have the same length and can be compared entry
  // by entry.
  std::vector<std::string> seen;
  for (const KeywordEntry& entry : keyword_table()) {
    seen.push_back(std::string(entry.row.name) + "=" +
                   keyword_value_text(entry, settings));
  }
  ::testing::internal::CaptureStdout();
  report_bad_settings(settings);
  seen.push_back(::testing::internal::GetCapturedStdout());
  return seen;
}

// A long option is its keyword's row under another name: the same
// settings and the same refusal as the command-file line.
TEST(HandleArguments, LongOptionsAreTheirKeywordRows) {
  // `line` is the command-file line that must have the same effect as `arguments`.
  struct Case {
    std::vector<std::string> arguments;
    const char* line;
  };
  // The values are passed on as typed, including the blank and the plus sign in " +0". Numbers
  // such as 5000 and -1 still have to give the verdict `run`: handle_arguments does not judge the
  // range, and the refusal text, if there is one, comes from the later check.
  const Case cases[] = {
      {{"--json=r.json"}, "JSONFILE=r.json\n"},
      {{"--json", "r b.json"}, "JSONFILE=r b.json\n"},
      {{"--quiet"}, "QUIET=T\n"},
      {{"--copies=3"}, "COPIES=3\n"},
      {{"--copies= +0"}, "COPIES= +0\n"},
      {{"--copies=5000"}, "COPIES=5000\n"},
      {{"--copies=-1"}, "COPIES=-1\n"},
  };
  for (const Case& c : cases) {
    RunSettings by_option = fresh_run_settings();
    std::vector<std::string> words = {"quorvex"};
    words.insert(words.end(), c.arguments.begin(), c.arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    ASSERT_EQ(handle_arguments(by_option, static_cast<int>(argv.size()), argv.data()),
              ArgumentsVerdict::run)
        << c.line;
    RunSettings by_line = fresh_run_settings();
    read_commands(by_line, c.line);
    EXPECT_EQ(settings_and_refusals(by_option), settings_and_refusals(by_line)) << c.line;
  }
}

// A run starts every setting of its own at the default the --help listing
// shows, whatever an earlier run set, and another run's settings never see
// it; MINSECONDS reaches every test.
TEST(KeywordDefaults, EveryRunSettingReturnsToItsListedDefault) {
  // Taken before the other run reads anything, and looked at again only afterwards, so a value
  // leaking from one run into another would show in it.
  const RunSettings untouched = fresh_run_settings();
  RunSettings earlier = fresh_run_settings();
  std::string changes;
  // Builds a command file that moves each setting with a default away from it: flags are flipped,
  // numbers become the default plus 8, and file names become elsewhere.txt. Rows without a default
  // are left out, since there is nothing to compare them with.
  for (const KeywordEntry& entry : keyword_table()) {
    const KeywordRow& row = entry.row;
    if (!row.has_default) continue;
    std::string value = "elsewhere.txt";
    if (row.kind == KeywordKind::flag) value = row.default_value != 0 ? "F" : "T";
    if (row.kind == KeywordKind::integer) value = std::to_string(row.default_value + 8);
    changes += std::string(row.name) + "=" + value + "\n";
  }
  read_commands(earlier, changes);
  // A file name's default is no file: an empty value, listed as "(none)".
  const auto listed_default = [](const KeywordRow& row) {
    return row.kind == KeywordKind::text ? std::string() : keyword_default_text(row);
  };
  // Confirms that the changes really took hold. Without this, the last loop would pass even if the
  // reader had ignored every line, because nothing would have left its default.
  for (const KeywordEntry& entry : keyword_table()) {
    if (!entry.row.has_default) continue;
    EXPECT_NE(keyword_value_text(entry, earlier), listed_default(entry.row))
        << entry.row.name;
  }
  // Each run's settings are its own: what one run read reaches no other.
  for (const KeywordEntry& entry : keyword_table()) {
    // An entry with no in_settings has no value of its own in the RunSettings object, so the first
    // run cannot be expected to have kept it apart.
    if (entry.in_settings == nullptr) continue;
    EXPECT_EQ(keyword_value_text(entry, untouched), listed_default(entry.row))
        << entry.row.name;
  }
  const RunSettings next = fresh_run_settings();
  // `written` runs parallel to the keyword table, entry i to row i. The sizes must agree before
  // the loop uses one index for both.
  ASSERT_EQ(next.written.size(), keyword_table().size());
  for (std::size_t i = 0; i < keyword_table().size(); ++i) {
    const KeywordEntry& entry = keyword_table()[i];
    // A new run has not read a line yet, so no keyword may still count as written from the run
    // before.
    EXPECT_FALSE(next.written[i].written) << entry.row.name;
    if (!entry.row.has_default) continue;
    EXPECT_EQ(keyword_value_text(entry, next), listed_default(entry.row))
        << entry.row.name;
  }
  // min_seconds is a pointer to the test's own parameter, so this reads the value each test would
  // run with, not a listed default.
  for (const Workload* workload : test_table) EXPECT_EQ(*workload->min_seconds, 5u);
  EXPECT_TRUE(only_enabled({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// The driver asks before any command file is read; a value that only looks
// like the option (a file named --worker) is not the option.
TEST(Arguments, WorkerIsSeenBeforeTheCommandFiles) {
  // `worker` is the expected answer for the words as given, without the program name.
  struct Case {
    std::vector<std::string> arguments;
    bool worker;
  };
  // The word after -c, -C or --json is that option's value, so a --worker there is a file name. In
  // "-crun.cmd" the value is already attached, and the next word is an option again. Only the
  // exact word counts: "--workers" is not a match. No run.cmd is created here, since the answer
  // depends on the words alone.
  const Case cases[] = {
      {{"--worker"}, true},
      {{"-crun.cmd", "--worker"}, true},
      {{"--worker", "-c", "run.cmd"}, true},
      {{}, false},
      {{"-c", "--worker"}, false},
      {{"-C", "--worker"}, false},
      {{"--json", "--worker"}, false},
      {{"--workers"}, false},
      {{"-c--worker"}, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"quorvex"};
    words.insert(words.end(), c.arguments.begin(), c.arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    EXPECT_EQ(arguments_ask_for_worker(static_cast<int>(argv.size()), argv.data()), c.worker)
        << words.back();
  }
}

}  // namespace
