// The record reader: fixture records load whole, and every kind of broken
// record is refused with a message naming the field at fault.
#include "compare/common/record.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "compare/compare_fixtures.h"
#include "test_support.h"

namespace {

// size.json is chosen because it holds the unusual values as well: an unstable test, a failed
// validation, a warning and a machine without a governor entry.
TEST(RecordLoad, ReadsEveryFieldOfAFixture) {
  const Record record = compare_fixtures::load("size.json");
  EXPECT_EQ(record.label, "size");
  EXPECT_EQ(record.provenance.version, "2.0.0");
  EXPECT_EQ(record.provenance.revision, "334d566");
  EXPECT_EQ(record.provenance.build.flags, "-O3 -DNDEBUG -ffp-contract=off");
  EXPECT_EQ(record.provenance.build.features.size(), 5u);
  EXPECT_EQ(record.provenance.machine.cpu_model, "AMD EPYC 7B13 64-Core Processor");
  EXPECT_EQ(record.provenance.machine.logical_cpus, 2);
  // About 8.3e9 bytes, more than 32 bits can hold, so a narrower field or conversion on the way
  // would show here.
  EXPECT_EQ(record.provenance.machine.memory_bytes, 8340869120);
  // A governor the record does not give stays without a value, which a caller can tell apart from
  // an empty name.
  EXPECT_FALSE(record.provenance.machine.governor.has_value());
  const RunResult& result = record.result;
  ASSERT_EQ(result.settings.size(), 43u);
  // Returns an iterator, and end() for an unknown keyword; that is why the lookups are asserted
  // against end() before they are dereferenced.
  const auto setting = [&](const std::string& keyword) {
    return std::find_if(result.settings.begin(), result.settings.end(),
                        [&](const SettingValue& entry) { return entry.keyword == keyword; });
  };
  ASSERT_NE(setting("NUMARRAYSIZE"), result.settings.end());
  EXPECT_EQ(setting("NUMARRAYSIZE")->value, "4000");
  EXPECT_TRUE(setting("NUMARRAYSIZE")->changes_work);
  ASSERT_NE(setting("OUTFILE"), result.settings.end());
  EXPECT_FALSE(setting("OUTFILE")->changes_work);  // from its keyword row
  EXPECT_EQ(result.warnings.size(), 1u);
  ASSERT_EQ(result.tests.size(), 10u);
  const TestResult& fourier = result.tests[4];
  EXPECT_EQ(fourier.name, "FOURIER");
  EXPECT_TRUE(fourier.is_float);
  EXPECT_FALSE(fourier.stable);
  // The stability probe leaves one rate more than there are scores, so the two lists must not be
  // walked with one shared length.
  EXPECT_EQ(fourier.probe_rates.size(), fourier.confidence.scores.size() + 1);
  EXPECT_EQ(result.tests[6].validation, ValidationState::failed);
  // A failed validation has to say what failed; the reader refuses a record where the detail is
  // null.
  EXPECT_FALSE(result.tests[6].validation_detail.empty());
  EXPECT_TRUE(result.integer_overall.present);
  EXPECT_LT(result.integer_overall.low, result.integer_overall.index);
  EXPECT_EQ(result.status, RunStatus::complete);
}

TEST(RecordLoad, DisabledTestsMayHaveNullFigures) {
  const Record record = compare_fixtures::load("three_tests.json");
  // Disabled tests keep their place in the list, so a position means the same test in every
  // record: 2 is BITFIELD and 3 FP EMULATION whether they ran or not.
  ASSERT_EQ(record.result.tests.size(), 10u);
  EXPECT_TRUE(record.result.tests[2].finished);
  EXPECT_FALSE(record.result.tests[3].enabled);
  // The lookup gives null for a test that did not run although its entry exists at position 3, so
  // callers have to test the pointer before they use the figures.
  EXPECT_EQ(record_find_test(record, "FP EMULATION"), nullptr);
  EXPECT_NE(record_find_test(record, "BITFIELD"), nullptr);
  EXPECT_FALSE(record.result.float_overall.present);
}

// Each case edits the first occurrence of `find` in a good record.
TEST(RecordParse, RefusesBrokenRecordsNamingTheField) {
  struct Case {
    const char* name;
    std::string find;
    std::string replace;
    std::string error;
  };
  // A case that swaps a value for one of another kind has to leave valid JSON, or the parser would
  // refuse it before the field is looked at. Hence the added "x" key, which takes over the old
  // value or list, as in the interval case: low becomes 1e6 and the old bound moves to "x".
  const Case cases[] = {
      {"another schema", "\"schema\": 1", "\"schema\": 6",
       "has record schema 6, which is not supported; this quorvex-compare reads schemas "
       "1 to 5"},
      {"no schema", "\"schema\": 1", "\"schemo\": 1",
       "is not a Quorvex record (it has no \"schema\" field)"},
      {"schema as text", "\"schema\": 1", "\"schema\": \"1\"",
       "is not a valid record: schema is text, not a whole number"},
      {"negative score", "\"scores\": [\n    1744.13", "\"scores\": [\n    -1744.13",
       "is not a valid record: tests[0].scores[0] is -1744.13: it cannot be negative"},
      {"score out of range", "1744.13", "1e999", "is not JSON"},
      {"missing field", "\"copies\": 1,", "", "is not a valid record: copies is missing"},
      {"wrong type", "\"logical_cpus\": 2", "\"logical_cpus\": \"2\"",
       "is not a valid record: machine.logical_cpus is text, not a whole number"},
      {"fractional count", "\"copies\": 1", "\"copies\": 1.5",
       "is not a valid record: copies is 1.5, not a whole number"},
      {"no copies", "\"copies\": 1", "\"copies\": 0",
       "is not a valid record: copies is 0; it must be at least 1"},
      {"unknown group", "\"group\": \"integer\"", "\"group\": \"int\"",
       "is not a valid record: tests[0].group is \"int\", not one of integer, float"},
      {"finished test without a mean", "\"mean\": 1734.7600000000002", "\"mean\": null",
       "is not a valid record: tests[0].mean is null, not a number"},
      {"zero baseline", "\"baseline_rate\": 38.993", "\"baseline_rate\": 0",
       "is not a valid record: tests[0].baseline_rate is 0; it must be positive"},
      {"test twice", "\"name\": \"STRING SORT\"", "\"name\": \"NUMERIC SORT\"",
       "is not a valid record: tests[1].name is \"NUMERIC SORT\", not \"STRING SORT\""},
      {"interval without its index", "\"low\": ", "\"low\": 1e6, \"x\": ",
       "is not a valid record: overall.integer has an interval [1000000, 63.93363246] "
       "that does not hold its index 63.81530222"},
      {"unknown status", "\"status\": \"complete\"", "\"status\": \"done\"",
       "is not a valid record: status is \"done\", not one of complete, aborted, "
       "incomplete"},
      {"interrupted in schema 1", "\"status\": \"complete\"",
       "\"status\": \"interrupted\"",
       "is not a valid record: status is \"interrupted\", not one of complete, aborted, "
       "incomplete"},
      {"setting not text", "\"MINSECONDS\": \"5\"", "\"MINSECONDS\": 5",
       "is not a valid record: settings.keywords.MINSECONDS is a number, not text"},
      {"tests not a list", "\"tests\": [", "\"tests\": {}, \"x\": [",
       "is not a valid record: tests is an object, not a list"},
      {"truncated", "\"tests\": [", "\"tests\": [}", "is not JSON"},
  };
  const std::string good = compare_fixtures::text("base.json");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = good;
    const std::size_t at = text.find(c.find);
    // Guards the edit: if a fixture changes and the text is gone, the case stops here with its
    // name instead of throwing from replace.
    ASSERT_NE(at, std::string::npos);
    text.replace(at, c.find.size(), c.replace);
    // A new record and error for each case, so nothing left by an earlier refusal can satisfy the
    // checks.
    Record record;
    std::string error;
    EXPECT_FALSE(record_parse(text, record, error));
    // The whole message is compared, including the path to the field, such as tests[0].scores[0].
    // One fault per case makes it certain which check answered.
    EXPECT_EQ(error, c.error);
  }
}

TEST(RecordParse, RefusesJsonThatIsNoRecord) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "is not JSON"},
      {"[1, 2]", "is not a Quorvex record (the JSON is a list, not an object)"},
      {"{\"name\": \"x\"}", "is not a Quorvex record (it has no \"schema\" field)"},
      {"{\"schema\": 1}", "is not a valid record: quorvex is missing"},
      // Eight levels are read on; nine, and a file nested 100,000 deep with
      // members after the nesting, are refused by the parse itself.
      {"{\"schema\": 1, \"x\": " + std::string(7, '[') + std::string(7, ']') + "}",
       "is not a valid record: quorvex is missing"},
      {"{\"schema\": 1, \"x\": " + std::string(8, '[') + std::string(8, ']') + "}",
       "is not a Quorvex record (its JSON nests deeper than 8 levels; a record has 5)"},
      {"{\"x\": " + std::string(100'000, '[') + std::string(100'000, ']') +
           ", \"a\": 1, \"schema\": 4}",
       "is not a Quorvex record (its JSON nests deeper than 8 levels; a record has 5)"},
  };
  for (const auto& c : cases) {
    Record record;
    std::string error;
    EXPECT_FALSE(record_parse(c.text, record, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(RecordLoad, NamesTheFileItCannotRead) {
  test_support::TempDir dir;
  Record record;
  std::string error;
  // The loader puts the path and a colon before the reason, so a message stands on its own when
  // several files are given.
  EXPECT_FALSE(record_load(dir.file("missing.json"), record, error));
  EXPECT_EQ(error,
            dir.file("missing.json") + ": cannot be opened: No such file or directory");
  // A directory can be opened and fails at the read, so it checks a different path through the
  // loader than the missing file does. The reason is the system's own text.
  EXPECT_FALSE(record_load(dir.path.string(), record, error));
  EXPECT_EQ(error, dir.path.string() + ": cannot be read: Is a directory");
  // The record has nothing but its schema, yet the message is about the version: that is checked
  // before any missing field, so a newer record is not called broken.
  test_support::write_file(dir.file("r.json"), "{\"schema\": 6}");
  EXPECT_FALSE(record_load(dir.file("r.json"), record, error));
  EXPECT_EQ(error, dir.file("r.json") +
                       ": has record schema 6, which is not supported; this "
                       "quorvex-compare reads schemas 1 to 5");
}

// Records the published schema rejects: the reader refuses them too, and a
// figure no run can produce is refused although the schema allows it.
// Each case edits the first occurrence of `find` in base.json (schema 1).
struct Hostile {
  const char* name;
  std::string find;
  std::string replace;
  std::string error;  // after "is not a valid record: "
  // False marks a limit of the reader's own: a mean of 1e308 is a valid number to the schema but
  // lies above the 1e15 the reader accepts.
  bool schema_rejects;
};

// Two tests use this table, one on base.json and one on its newest-schema twin, so the searched
// text, line breaks and indentation included, has to occur in both. Counts are built up from the
// fixture: 15 added scores and the 6 present make 21, and 2 of 5 kept scores removed leave 3.
const Hostile hostile_records[] = {
    {"three tests", "  },\n  {\n   \"name\": \"FP EMULATION\"", "  }\n ],\n \"x\": [{\n   \"name\": \"FP EMULATION\"",
     "tests holds 3 item(s), not 10", true},
    {"three kept scores", "\"kept\": [\n    1745.25,\n    1735.65,",
     "\"kept\": [\n", "tests[0].kept holds 3 item(s), not 5", true},
    {"run count 1e30", "\"run_count\": 6", "\"run_count\": 1e30",
     "tests[0].run_count is 1e+30, not a whole number", true},
    // Beyond the 20 runs the newest schema allows (ten plus re-runs), so
    // every schema refuses them.
    {"run count 21", "\"run_count\": 6", "\"run_count\": 21",
     "tests[0].run_count is 21; it must be at most 10", true},
    {"21 scores", "\"scores\": [\n    1744.13,",
     "\"scores\": [1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,\n    1744.13,",
     "tests[0].scores holds 21 item(s), not 5 to 10", true},
    {"tests out of order", "\"name\": \"NUMERIC SORT\"", "\"name\": \"STRING SORT\"",
     "tests[0].name is \"STRING SORT\", not \"NUMERIC SORT\"", true},
    {"wrong group", "\"group\": \"integer\"", "\"group\": \"float\"",
     "tests[0].group is \"float\", not \"integer\"", true},
    {"unknown size", "\"array_length\": 8111", "\"array_size\": 8111",
     "tests[0].sizes.array_size is not a size of NUMERIC SORT", true},
    {"missing keyword", "\"ALIGN\": \"8\",", "", "settings.keywords.ALIGN is missing", true},
    {"failed validation without detail", "\"state\": \"passed\"", "\"state\": \"failed\"",
     "tests[0].validation.detail is null, but the validation failed", true},
    {"aborted with status 0", "\"status\": \"complete\"", "\"status\": \"aborted\"",
     "message is empty, but the run was aborted", true},
    {"exit status 256", "\"exit_status\": 0", "\"exit_status\": 256",
     "exit_status is 256; it must be at most 255", true},
    {"time without offset", "\"start_time\": \"2026-12-16T19:20:01+00:00\"",
     "\"start_time\": \"2026-12-16T19:20:01\"",
     "start_time is \"2026-12-16T19:20:01\", not a time like 2026-12-16T19:20:01+01:00",
     true},
    {"bad revision", "\"revision\": \"334d566\"", "\"revision\": \"HEAD\"",
     "quorvex.revision is \"HEAD\", not 4 to 40 lower-case hex digits", true},
    {"logical CPUs 0", "\"logical_cpus\": 2", "\"logical_cpus\": 0",
     "machine.logical_cpus is 0; it must be at least 1", true},
    {"mean 1e308", "\"mean\": 1734.7600000000002", "\"mean\": 1e308",
     "tests[0].mean is 1e+308: too large to come from a run (at most 1e+15)", false},
};

// Applies a hostile case's edit to `good`; empty when its text is not found.
std::string edited(const std::string& good, const Hostile& c) {
  std::string text = good;
  const std::size_t at = text.find(c.find);
  // An edit that finds nothing must not return the good record, which would then be parsed as if
  // it were the broken one. Callers assert that the result is not empty.
  if (at == std::string::npos) return "";
  return text.replace(at, c.find.size(), c.replace);
}

// A test's time (schema 3): read whole, and refused with a part missing or
// negative.
TEST(RecordParse, TestTime) {
  const std::string good = compare_fixtures::text("base3.json");
  Record record;
  std::string error;
  // The unedited record has to be accepted first; otherwise the refusals below could have another
  // cause than the edit.
  ASSERT_TRUE(record_parse(good, record, error)) << error;
  // The leading true says that the record has a time at all. The figures follow in the order of
  // the struct's fields, with the setup of 0.05 and the probe of 0.02 that the cases below edit.
  EXPECT_EQ(record.result.tests[0].time,
            (TimeSplit{true, 37.8, 4.32, 0.05, 30.6, 0.01, 0.02}));
  // Uses the Hostile type for the sake of edited(); the last member is not read in this test.
  const Hostile cases[] = {
      {"no setup", "\"setup\": 0.05,", "", "tests[0].time.setup is missing", true},
      {"negative probe", "\"probe\": 0.02", "\"probe\": -1",
       "tests[0].time.probe is -1: it cannot be negative", true},
  };
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = edited(good, c);
    ASSERT_FALSE(text.empty());
    // The record still holds the good parse from above, so the return value and the message are
    // what is checked, not the record's content.
    EXPECT_FALSE(record_parse(text, record, error));
    EXPECT_EQ(error, "is not a valid record: " + c.error);
  }
}

TEST(RecordParse, RefusesWhatTheSchemaRejectsAndFiguresNoRunMakes) {
  const std::string good = compare_fixtures::text("base.json");
  // These edits are made to a schema 1 record, which sets some of the limits in the messages, such
  // as at most 10 runs where newer schemas allow more.
  for (const Hostile& c : hostile_records) {
    SCOPED_TRACE(c.name);
    const std::string text = edited(good, c);
    ASSERT_FALSE(text.empty());
    Record record;
    std::string error;
    EXPECT_FALSE(record_parse(text, record, error));
    EXPECT_EQ(error, "is not a valid record: " + c.error);
  }
}

// base4.json (base.json's schema-4 twin) as the newest schema writes it:
// what each setting does to the work, and no on-CPU figures (null).
std::string newest_schema_twin() {
  // The ordered type keeps the keys as they stand in the file. Sorted keys would move the first
  // occurrence of a text and break the edits that span several lines.
  nlohmann::ordered_json record =
      nlohmann::ordered_json::parse(compare_fixtures::text("base4.json"));
  record["schema"] = record_schema_version;
  nlohmann::ordered_json changes_work = nlohmann::ordered_json::object();
  // The flags are taken from the same function the reader uses for older records, so the twin
  // lists one for each keyword it has, no more and no fewer.
  for (const auto& [keyword, value] : record["settings"]["keywords"].items()) {
    changes_work[keyword] = record_setting_changes_work(keyword);
  }
  record["settings"]["changes_work"] = changes_work;
  for (nlohmann::ordered_json& test : record["tests"]) {
    // Round brackets build a list of as many nulls as there are scores. Braces would make a list
    // of two elements, the count and a null.
    const nlohmann::ordered_json none(test["scores"].size(), nullptr);
    test["oncpu_seconds"] = none;
    test["oncpu_score"] = none;
  }
  // An indent of one space gives the layout that the table's multi-line search texts expect;
  // another indent would leave some edits without a match.
  return record.dump(1) + "\n";
}

// The same hostile records against docs/record.schema.json, through the
// schema test's own validator: reader and schema agree on what they refuse.
// The published schema describes the version the writer writes, so the
// edits are made to the newest-schema twin of base.json.
TEST(RecordParse, AgreesWithThePublishedSchema) {
  test_support::TempDir dir;
  const std::string good = newest_schema_twin();
  const std::string twin = dir.file("twin.json");
  test_support::write_file(twin, good);
  Record record;
  std::string error;
  // The reader has to accept the twin before the schema is asked, or a mistake in building it
  // would look like agreement on all the broken records.
  ASSERT_TRUE(record_parse(good, record, error)) << error;
  // File names are put in single quotes because the whole command goes through a shell.
  std::string files = " '" + twin + "'";
  std::vector<std::string> names;
  for (std::size_t i = 0; i < std::size(hostile_records); ++i) {
    const std::string name = dir.file("hostile" + std::to_string(i) + ".json");
    const std::string text = edited(good, hostile_records[i]);
    // Stops when an edit no longer fits the twin, even if it still fits base.json.
    ASSERT_FALSE(text.empty()) << hostile_records[i].name;
    test_support::write_file(name, text);
    files += " '" + name + "'";
    names.push_back(name);
  }
  // All files go to one run of the validator, which saves starting Python again for each of them.
  // The echo at the end puts the exit status into the captured text, where the skip below looks
  // for it.
  const std::string output = test_support::command_output(
      "python3 '" QUORVEX_SOURCE_DIR "/tests/record/validate_records.py' '" QUORVEX_SOURCE_DIR
      "/docs/record.schema.json'" +
      files + "; echo status $?");
  // Status 77 is how the script reports the missing module. Without this check the test would fail
  // on a machine that just lacks the module.
  if (output.find("status 77") != std::string::npos) {
    GTEST_SKIP() << "the Python module jsonschema is missing";
  }
  // Shows that the validator ran and can accept a file. If it had printed nothing, the missing
  // "valid" lines below would pass for rejections.
  ASSERT_NE(output.find(twin + ": valid"), std::string::npos) << output;
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(hostile_records[i].name);
    // A file counts as rejected when its valid line is absent. The full name with its ending is
    // searched, so hostile1.json is not mistaken for hostile11.json.
    EXPECT_EQ(output.find(names[i] + ": valid") == std::string::npos,
              hostile_records[i].schema_rejects)
        << output;
  }
}

TEST(RecordParse, SchemaTwoTicksEndingAndRepeat) {
  const Record record = compare_fixtures::load("base2.json");
  EXPECT_EQ(record.schema, 2);
  const RunResult& result = record.result;
  // Ticks and scores belong together by position, so their lengths must agree; the reader refuses
  // a record where they do not.
  ASSERT_EQ(result.tests[0].ticks.size(), result.tests[0].confidence.scores.size());
  EXPECT_EQ(record_fewest_ticks(result.tests[0]), 500);
  // A schema 1 record has no ticks. The -1 says unknown and is distinct from 0, which is a real
  // count and far below the floor.
  EXPECT_EQ(record_fewest_ticks(compare_fixtures::load("base.json").result.tests[0]), -1);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.end_signal, 0);
  // The record's order, not the keys sorted.
  ASSERT_GE(result.repeat.size(), 2u);
  // ALIGN, also among these settings, would come first if the keys were sorted, so this order
  // shows that the file's own was kept.
  EXPECT_EQ(result.repeat[0].keyword, "MINSECONDS");
  EXPECT_EQ(result.repeat[1].keyword, "GLOBALMINTICKS");

  struct Case {
    const char* name;
    std::string find;
    std::string replace;
    // Without the common start of the message, which is added at the comparison.
    std::string error;
  };
  // Status, signal and end time depend on each other, so changing one alone is refused and the
  // message names the part that no longer fits. In the last case the closing brace leads the
  // search to the repeat settings, and the escaped \n is decoded into a real line break inside the
  // value.
  const Case cases[] = {
      {"ticks shorter than scores", "\"ticks\": [\n    500,", "\"ticks\": [\n",
       "tests[0].ticks holds 5 item(s), not 6 (one per score)"},
      {"no ticks", "\"ticks\": [", "\"tocks\": [", "tests[0].ticks is missing"},
      {"negative ticks", "\"ticks\": [\n    500,", "\"ticks\": [\n    -1,",
       "tests[0].ticks[0] is -1; it must be at least 0"},
      {"signal on a complete run", "\"signal\": null", "\"signal\": \"SIGINT\"",
       "signal is \"SIGINT\", but the run was not interrupted"},
      {"interrupted with status 0", "\"status\": \"complete\"",
       "\"status\": \"interrupted\"",
       "signal is null, not SIGINT or SIGTERM for an interrupted run"},
      {"incomplete with an end time", "\"status\": \"complete\"",
       "\"status\": \"incomplete\"", "end_time is set, but the run is incomplete"},
      {"repeat line break", "\"ALIGN\": \"8\"\n  }", "\"ALIGN\": \"8\\nDOLU=F\"\n  }",
       "settings.repeat.ALIGN holds a control character"},
  };
  const std::string good = compare_fixtures::text("base2.json");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = good;
    const std::size_t at = text.find(c.find);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, c.find.size(), c.replace);
    Record parsed;
    std::string error;
    EXPECT_FALSE(record_parse(text, parsed, error));
    EXPECT_EQ(error, "is not a valid record: " + c.error);
  }
  // Interrupted by SIGTERM: 143; a run still going: no exit status.
  std::string text = good;
  // The lengths 20, 14 and 16 are those of the texts searched for. All three edits are needed
  // together: the status alone was refused above for its missing signal.
  text.replace(text.find("\"status\": \"complete\""), 20, "\"status\": \"interrupted\"");
  text.replace(text.find("\"signal\": null"), 14, "\"signal\": \"SIGTERM\"");
  // An interrupted run ends with 128 plus the signal's number, and SIGTERM is 15.
  text.replace(text.find("\"exit_status\": 0"), 16, "\"exit_status\": 143");
  Record parsed;
  std::string error;
  EXPECT_TRUE(record_parse(text, parsed, error)) << error;
}

// The ending is removed in lower case only, and not when nothing would be left, so .json stays as
// it is. A path that ends in a slash has no file name and is returned whole, which keeps a label
// from being empty.
TEST(RecordLabel, IsTheFileNameWithoutJson) {
  const struct {
    const char* path;
    const char* label;
  } cases[] = {{"runs/a/server-1.json", "server-1"},
               {"plain", "plain"},
               {"x.JSON", "x.JSON"},
               {"dir/.json", ".json"},
               {"dir/", "dir/"}};
  for (const auto& c : cases) EXPECT_EQ(record_label(c.path), c.label) << c.path;
}

}  // namespace
