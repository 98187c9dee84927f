// The built quorvex-compare on fixture records: exit statuses and messages
// for bad options and bad records, and the three kinds of output.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "compare_fixtures.h"
#include "test_support.h"

namespace {

using compare_fixtures::path;
using compare_fixtures::run;
using test_support::TempDir;
using test_support::write_file;

// Runs the built program as a child process in a temporary directory and checks its exit status,
// both output streams and the page it writes. Fixtures are passed by full path; bad records and
// pages are named relative to the directory, because the child runs there. Status 0 means success,
// 1 a bad option, record or output file, and 4 a verdict listed in --fail-on. The tests for bad
// options and for help share the string below, the start of the usage text.
const std::string usage_start =
    "Usage: quorvex-compare [--csv] [--html=FILE] [--fail-on=LIST] RECORD.json";

// Bad records next to a good one, written into `dir`.
void write_bad_records(const TempDir& dir) {
  const std::string good = compare_fixtures::text("base.json");
  // Returns a changed copy of the good record, with each match replaced. If the text to find does
  // not occur, the copy stays good and the case that expects an error fails.
  const auto edited = [&](const std::string& find, const std::string& replace) {
    std::string text = good;
    std::size_t at = 0;
    while ((at = text.find(find, at)) != std::string::npos) {
      text.replace(at, find.size(), replace);
      // Continues after the inserted text, so a replacement that contains the searched text cannot
      // loop forever.
      at += replace.size();
    }
    return text;
  };
  write_file(dir.file("not_json.json"), "quorvex results\n");
  // Valid JSON, but not an object, so it gets past the parser and must be refused as a record.
  write_file(dir.file("list.json"), "[]");
  write_file(dir.file("schema6.json"), edited("\"schema\": 1", "\"schema\": 6"));
  // Starts from base2.json because it holds a repeat object; base.json has schema 1, which keeps
  // none.
  std::string no_repeat = compare_fixtures::text("base2.json");
  const std::size_t repeat = no_repeat.find("\"repeat\": {");
  // Cuts from the key up to and including the first closing brace, which is right as long as the
  // object holds no nested one. With the key at 10 and the brace at 50, 50 + 1 - 10 = 41
  // characters go.
  no_repeat.replace(repeat, no_repeat.find('}', repeat) + 1 - repeat, "\"repeat\": null");
  write_file(dir.file("no_repeat.json"), no_repeat);
  // The pattern includes the line break and indent of the fixture, so reformatting base.json would
  // stop it from matching.
  write_file(dir.file("negative.json"),
             edited("\"scores\": [\n    1744.13", "\"scores\": [\n    -1744.13"));
}

TEST(CompareEndToEnd, BadOptionsAndRecordsExitWithOneAndAMessage) {
  TempDir dir;
  write_bad_records(dir);
  // Passed twice, this record makes a valid pair, which leaves the option under test as the one
  // thing wrong.
  const std::string base = path("base.json");
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string error;  // standard error starts with this
    // True where the command line itself is wrong, false where a record or the output file is at
    // fault.
    bool usage;         // and the usage text follows
  };
  const Case cases[] = {
      {"no records", {}, "quorvex-compare: needs at least two records\n", true},
      {"one record", {base}, "quorvex-compare: needs at least two records\n", true},
      {"unknown option",
       {"--bogus", base, base},
       "quorvex-compare: unknown option --bogus\n",
       true},
      {"html without a file",
       {"--html=", base, base},
       "quorvex-compare: --html= needs a file name\n",
       true},
      {"html without =", {"--html", base, base}, "quorvex-compare: --html= needs a file name\n", true},
      {"csv with a value", {"--csv=yes", base, base}, "quorvex-compare: --csv takes no value\n", true},
      {"command file without a record",
       {"--command-file="},
       "quorvex-compare: --command-file= needs a record file name\n",
       true},
      {"command file with records",
       {"--command-file=" + base, base},
       "quorvex-compare: --command-file= takes no other records or options\n",
       true},
      {"command file of schema 1",
       {"--command-file=" + base},
       "quorvex-compare: " + base +
           ": has record schema 1, which does not keep the settings that repeat its run "
           "(schema 2 does)\n",
       false},
      {"command file without repeat",
       {"--command-file=no_repeat.json"},
       "quorvex-compare: no_repeat.json: keeps no settings that repeat its run "
       "(settings.repeat is null)\n",
       false},
      {"missing file",
       {base, "missing.json"},
       "quorvex-compare: missing.json: cannot be opened: No such file or directory\n",
       false},
      {"directory",
       {base, "."},
       "quorvex-compare: .: cannot be read: Is a directory\n",
       false},
      {"not JSON",
       {base, "not_json.json"},
       "quorvex-compare: not_json.json: is not JSON\n",
       false},
      {"not a record",
       {"list.json", base},
       "quorvex-compare: list.json: is not a Quorvex record (the JSON is a list, not an "
       "object)\n",
       false},
      {"another schema",
       {base, "schema6.json"},
       "quorvex-compare: schema6.json: has record schema 6, which is not supported; this "
       "quorvex-compare reads schemas 1 to 5\n",
       false},
      {"negative score",
       {base, "negative.json"},
       "quorvex-compare: negative.json: is not a valid record: tests[0].scores[0] is "
       "-1744.13: it cannot be negative\n",
       false},
      {"no test in common",
       {base, base, path("nothing.json")},
       "quorvex-compare: " + base + " and " + path("nothing.json") +
           " have no finished test in common\n",
       false},
      {"html not writable",
       {"--html=missing/report.html", base, base},
       "quorvex-compare: cannot write the page missing/report.html: No such file or "
       "directory\n",
       false},
      {"html a directory",
       {"--html=.", base, base},
       "quorvex-compare: cannot write the page .: Is a directory\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const compare_fixtures::Run result = run(c.arguments, dir);
    EXPECT_EQ(result.status, 1);
    // Compares the start alone, since the usage text may follow. Output shorter than the message
    // gives a shorter substring and fails without throwing.
    EXPECT_EQ(result.err.substr(0, c.error.size()), c.error);
    // Checks both ways: the usage text must also be absent when a record or file is to blame.
    EXPECT_EQ(result.err.find(usage_start) != std::string::npos, c.usage) << result.err;
  }
}

// Every line fits 80 columns, and each option's description, and its
// continuation lines, start in one column.
TEST(CompareEndToEnd, HelpPrintsUsageInItsColumnsAndSucceeds) {
  TempDir dir;
  const compare_fixtures::Run result = run({"--help"}, dir);
  EXPECT_EQ(result.status, 0);
  // Help that was asked for goes to standard output, and standard error stays empty.
  EXPECT_EQ(result.out.rfind(usage_start, 0), 0u);
  EXPECT_EQ(result.err, "");
  std::istringstream lines(result.out);
  std::string line;
  // Zero means that no option line has been read yet; the first one sets the column for the rest.
  std::size_t column = 0;
  int options = 0;
  while (std::getline(lines, line)) {
    EXPECT_LE(line.size(), 80u) << line;
    if (line.rfind("  --", 0) == 0) {
      ++options;
      // The inner search starts at 2 to skip the indent and finds the end of the option. For "
      // --csv   Text" that is 7, and the first character after the spaces is at 10, the
      // description's column.
      const std::size_t text = line.find_first_not_of(' ', line.find(' ', 2));
      if (column == 0) column = text;
      EXPECT_EQ(text, column) << line;
    } else if (options > 0 && line.rfind("    ", 0) == 0) {
      // Lines indented by four or more count as continuations, but not before the first option, so
      // wrapped usage lines above the list are left out.
      EXPECT_EQ(line.find_first_not_of(' '), column) << line;
    }
  }
  // Guards against the loop passing because it matched nothing. It has to change when an option is
  // added or removed.
  EXPECT_EQ(options, 8);
}

TEST(CompareEndToEnd, CommandFilePrintsTheRepeatSettingsInTheRecordsOrder) {
  TempDir dir;
  const compare_fixtures::Run result =
      run({"--command-file=" + path("base2.json")}, dir);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out.rfind("MINSECONDS=5\nGLOBALMINTICKS=60\nNUMNUMARRAYS=979\n", 0), 0u)
      << result.out;
  // The leading line break ties LUNUMARRAYS to the start of a line, and matching at the end shows
  // that nothing follows ALIGN.
  EXPECT_TRUE(test_support::ends_with(result.out, "\nLUNUMARRAYS=115\nALIGN=8\n"))
      << result.out;
}

TEST(CompareEndToEnd, CommandFileOfAnAnonymousRecordKeepsTheRunAnonymous) {
  const struct {
    const char* record_host;  // settings.keywords.RECORDHOST; nullptr: absent
    bool anonymous_line;      // RECORDHOST=F ends the command file
  } cases[] = {{"F", true}, {"T", false}, {nullptr, false}};
  TempDir dir;
  for (const auto& c : cases) {
    // Parsed again for each case, so the nulls set for one do not carry over to the next.
    nlohmann::json record = nlohmann::json::parse(test_support::read_file(path("base4.json")));
    if (c.record_host != nullptr) {
      record["settings"]["keywords"]["RECORDHOST"] = c.record_host;
      // One side is made a std::string, because == on two char pointers would compare addresses
      // and not text.
      if (c.record_host == std::string("F")) {
        // An anonymous record also has no host or machine id, so the edit keeps the record
        // consistent with its keyword.
        record["machine"]["host"] = nullptr;
        record["machine"]["machine_id"] = nullptr;
      }
    }
    write_file(dir.file("r.json"), record.dump());
    const compare_fixtures::Run result = run({"--command-file=r.json"}, dir);
    ASSERT_EQ(result.status, 0) << result.err;
    // For F the line must come last, right after the final setting; in the other two cases the
    // output must not end this way.
    EXPECT_EQ(test_support::ends_with(result.out, "=8111\nRECORDHOST=F\n"), c.anonymous_line)
        << result.out;
    // A record with T gets no line at all, and neither does one without the keyword.
    EXPECT_EQ(result.out.find("RECORDHOST=T"), std::string::npos) << result.out;
  }
}

TEST(CompareEndToEnd, UnresolvedVerdictWithItsNoteUnderTheTable) {
  TempDir dir;
  const compare_fixtures::Run result =
      run({path("base2.json"), path("short.json")}, dir);
  EXPECT_EQ(result.status, 0);
  // The line break and indent tie the match to the start of a row, so the test's name inside the
  // note is not taken for it.
  const std::size_t row = result.out.find("\n  ASSIGNMENT ");
  const std::size_t note = result.out.find("\n  unresolved: ASSIGNMENT (fewest ticks: 500 "
                                           "in A, 2 in B)");
  ASSERT_NE(row, std::string::npos) << result.out;
  // The search starts at the row and wants the word at the end of a line, as the verdict is the
  // last column. The note has a colon after the word and cannot match.
  EXPECT_NE(result.out.find("unresolved\n", row), std::string::npos);
  EXPECT_LT(row, note);
  // Needed besides the order check: npos is the largest value, so a missing note would still count
  // as after the row.
  EXPECT_NE(note, std::string::npos) << result.out;
}

// --fail-on: status 4 when a test ends with a listed verdict, after every
// output is written; the index rows do not count.
TEST(CompareEndToEnd, FailOnGivesAStatusACiJobCanGateOn) {
  // The verdict is that of the second record against the first: swapping base.json and faster.json
  // turns faster into slower. A verdict that occurs but is not listed leaves the status at 0.
  const struct {
    std::vector<std::string> arguments;
    int status;
  } cases[] = {
      {{"--fail-on=faster", path("base.json"), path("faster.json")}, 4},
      {{"--fail-on=slower,invalid", path("base.json"), path("faster.json")}, 0},
      {{"--fail-on=slower", path("faster.json"), path("base.json")}, 4},
      {{"--fail-on=unresolved", path("base2.json"), path("short.json")}, 4},
      {{"--fail-on=faster", path("base.json"), path("base.json")}, 0},
      {{"--fail-on=faster", "--csv", "--html=page.html", path("base.json"),
        path("faster.json")},
       4},
  };
  for (const auto& c : cases) {
    // A new directory for each case, so a page left by an earlier run cannot satisfy the check
    // below.
    TempDir dir;
    const compare_fixtures::Run result = run(c.arguments, dir);
    EXPECT_EQ(result.status, c.status) << c.arguments[0] << " " << c.arguments.back();
    // The table must be printed even when the status is 4.
    EXPECT_NE(result.out.find("NUMERIC SORT"), std::string::npos);
    // Reading the second argument is in bounds because each case has at least three.
    if (c.arguments[1] == "--csv") {
      EXPECT_NE(test_support::read_file(dir.file("page.html")).find("</html>"),
                std::string::npos);
    }
  }
}

TEST(CompareEndToEnd, TwoRecordsCheckFirstThenOneRowPerTest) {
  TempDir dir;
  const compare_fixtures::Run result = run({path("base.json"), path("size.json")}, dir);
  // Records that are not like for like are reported in the text, but the status stays 0.
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  const std::string& out = result.out;
  const std::size_t check = out.find(
      "Comparability: B against A\n"
      "  - setting NUMARRAYSIZE: 8111 (A), 4000 (B)\n");
  const std::size_t header = out.find(
      "  TEST                        A MEAN        B MEAN   B/A   LOW  HIGH  VERDICT\n");
  // Both positions must be found before they are compared, since a missing header would be npos
  // and pass as the later one.
  ASSERT_NE(check, std::string::npos) << out;
  ASSERT_NE(header, std::string::npos) << out;
  EXPECT_LT(check, header);
  EXPECT_NE(out.find("\n  Not like for like: "), std::string::npos);
  // The spacing is part of the expectation and lines up with the header above. 36914.46 / 36836.30
  // is 1.002, printed as 1.00, yet the verdict is unstable and not same.
  EXPECT_NE(out.find("\n  FOURIER                   36836.30      36914.46  1.00  0.99  "
                     "1.01  unstable\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\n  FLOATING-POINT INDEX         76.14         76.21  1.00  1.00  "
                     "1.01  unstable\n"),
            std::string::npos)
      << out;
}

TEST(CompareEndToEnd, CsvGoesToStandardOutputAndTheCheckToStandardError) {
  TempDir dir;
  const compare_fixtures::Run result =
      run({"--csv", path("base.json"), path("o0.json")}, dir);
  EXPECT_EQ(result.status, 0);
  // Matched at position 0, so nothing may come before the CSV header and the output can be piped
  // straight into another program.
  EXPECT_EQ(result.out.rfind("TEST,A MEAN,B MEAN,B/A,LOW,HIGH,VERDICT\r\n"
                             "NUMERIC SORT,1734.76,608.14,0.35,0.35,0.35,slower\r\n",
                             0),
            0u)
      << result.out;
  // The difference in build type is still reported, but on the other stream, where it cannot mix
  // with the rows.
  EXPECT_NE(result.err.find("build type: \"Release\" (A), \"Debug\" (B)"),
            std::string::npos);
}

TEST(CompareEndToEnd, ManyRecordsMakeAnIndexTableAndAPage) {
  TempDir dir;
  const compare_fixtures::Run result =
      run({"--html=report.html", path("base.json"), path("o0.json"), path("faster.json")},
          dir);
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.out.find("Comparability: o0 against base\n"), std::string::npos);
  EXPECT_NE(result.out.find("Comparability: faster against base\n"), std::string::npos);
  // Cut at the table's heading, so the names in the comparability text above cannot match. Without
  // the heading, substr would throw and the test would fail.
  const std::string table = result.out.substr(result.out.find("Index per test"));
  const std::size_t faster = table.find("\n  faster    ");
  const std::size_t base = table.find("\n  base (baseline)    ");
  const std::size_t o0 = table.find("\n  o0     ");
  // The records were given as base, o0, faster, but the rows run from the faster record down to
  // the slower one.
  EXPECT_LT(faster, base);
  EXPECT_LT(base, o0);
  // The one position that needs its own check: if either of the others were npos, it would fail a
  // comparison above.
  EXPECT_NE(o0, std::string::npos) << table;
  const std::string html = test_support::read_file(dir.file("report.html"));
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
  // The chart is drawn inside the page itself as SVG.
  EXPECT_NE(html.find("<svg class=\"panel\""), std::string::npos);
}

}  // namespace
