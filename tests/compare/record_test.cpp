// The record reader: fixture records load whole, and every kind of broken
// record is refused with a message naming the field at fault.
#include "compare/record.h"

#include <gtest/gtest.h>

#include <string>

#include "compare_fixtures.h"
#include "test_support.h"

namespace {

// The fixture is read once and its fields are compared with values written out here, so a change
// to size.json has to be matched in this test. The two list sizes that later lines index into are
// checked with ASSERT, which ends the test there; an EXPECT would carry on and read past the end
// of a short list.
TEST(RecordLoad, ReadsEveryFieldOfAFixture) {
  const Record record = compare_fixtures::load("size.json");
  EXPECT_EQ(record.label, "size");
  EXPECT_EQ(record.version, "2.0.0");
  EXPECT_EQ(record.revision, (OptionalText{true, "334d566"}));
  EXPECT_EQ(record.flags, "-O3 -DNDEBUG -ffp-contract=off");
  EXPECT_EQ(record.features.size(), 5u);
  EXPECT_EQ(record.cpu_model, (OptionalText{true, "AMD EPYC 7B13 64-Core Processor"}));
  EXPECT_EQ(record.logical_cpus, 2);
  // 8340869120 is above 4294967296, so this also shows that the field holds more than 32 bits.
  EXPECT_EQ(record.memory_bytes, 8340869120);
  EXPECT_FALSE(record.governor.present);
  ASSERT_EQ(record.keywords.size(), 43u);
  EXPECT_EQ(record.keywords[0].keyword, "ALIGN");
  EXPECT_EQ(record.keywords[35].keyword, "NUMARRAYSIZE");
  EXPECT_EQ(record.keywords[35].value, "4000");
  EXPECT_EQ(record.warnings.size(), 1u);
  ASSERT_EQ(record.tests.size(), 10u);
  const RecordTest& fourier = record.tests[4];
  EXPECT_EQ(fourier.name, "FOURIER");
  EXPECT_TRUE(fourier.is_float);
  EXPECT_FALSE(fourier.stable);
  // The two lengths are tied to each other rather than to fixed numbers: there is one more probe
  // rate than there are scores.
  EXPECT_EQ(fourier.probe_rates.size(), fourier.scores.size() + 1);
  EXPECT_EQ(record.tests[6].validation, "failed");
  EXPECT_TRUE(record.tests[6].validation_detail.present);
  EXPECT_TRUE(record.integer_overall.present);
  EXPECT_LT(record.integer_overall.low, record.integer_overall.index);
  EXPECT_EQ(record.status, "complete");
}

// A test that was switched off keeps its place in the list, so the size is still 10 and positions
// do not shift. Looking up by name is different: record_find_test can return null, and a caller
// has to check for that before using the result.
TEST(RecordLoad, DisabledTestsMayHaveNullFigures) {
  const Record record = compare_fixtures::load("three_tests.json");
  ASSERT_EQ(record.tests.size(), 10u);
  EXPECT_TRUE(record.tests[2].finished);
  EXPECT_FALSE(record.tests[3].enabled);
  EXPECT_EQ(record_find_test(record, "FP EMULATION"), nullptr);
  EXPECT_NE(record_find_test(record, "BITFIELD"), nullptr);
  EXPECT_FALSE(record.float_overall.present);
}

// Each case edits the first occurrence of `find` in a good record.
TEST(RecordParse, RefusesBrokenRecordsNamingTheField) {
  // `find` has to match the fixture's text exactly, line breaks and indentation included, because
  // the edit is made on raw text before any parsing. `error` is the whole message, not a part of
  // it.
  struct Case {
    const char* name;
    std::string find;
    std::string replace;
    std::string error;
  };
  // Several edits keep the text valid JSON so that the field check is what refuses it. Renaming a
  // key removes the field, and adding "x" after a new value parks the old value under a key the
  // reader does not complain about. With "low" set to 1e6, the interval becomes 1000000 to
  // 63.93363246 and cannot hold the index 63.81530222. A number too large for a double, 1e999, is
  // refused as "is not JSON" and not as a field error.
  const Case cases[] = {
      {"another schema", "\"schema\": 1", "\"schema\": 2",
       "has record schema 2, which is not supported; this quorvex-compare reads schema "
       "1"},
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
       "is not a valid record: tests[1].name \"NUMERIC SORT\" appears twice"},
      {"interval without its index", "\"low\": ", "\"low\": 1e6, \"x\": ",
       "is not a valid record: overall.integer has an interval [1000000, 63.93363246] "
       "that does not hold its index 63.81530222"},
      {"unknown status", "\"status\": \"complete\"", "\"status\": \"done\"",
       "is not a valid record: status is \"done\", not one of complete, aborted, "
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
    // A pattern that is not in the fixture has to stop the test here: replace() throws
    // std::out_of_range when given npos as its position.
    const std::size_t at = text.find(c.find);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, c.find.size(), c.replace);
    // A new record and error for each case keep one refusal's results out of the next comparison.
    Record record;
    std::string error;
    EXPECT_FALSE(record_parse(text, record, error));
    EXPECT_EQ(error, c.error);
  }
}

// The cases follow the order of the checks: the text must be JSON, then an object, then carry a
// schema, and only then are the fields looked at. With nothing but a good schema, the first field
// reported is quorvex.
TEST(RecordParse, RefusesJsonThatIsNoRecord) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "is not JSON"},
      {"[1, 2]", "is not a Quorvex record (the JSON is a list, not an object)"},
      {"{\"name\": \"x\"}", "is not a Quorvex record (it has no \"schema\" field)"},
      {"{\"schema\": 1}", "is not a valid record: quorvex is missing"},
  };
  for (const auto& c : cases) {
    Record record;
    std::string error;
    EXPECT_FALSE(record_parse(c.text, record, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

// record_load puts the path and ": " in front of the reason, while record_parse, which sees only
// text, gives the reason alone. The same `error` string serves all three calls, so the exact
// comparisons also show that each refusal replaces the earlier message instead of adding to it.
TEST(RecordLoad, NamesTheFileItCannotRead) {
  test_support::TempDir dir;
  Record record;
  std::string error;
  EXPECT_FALSE(record_load(dir.file("missing.json"), record, error));
  EXPECT_EQ(error,
            dir.file("missing.json") + ": cannot be opened: No such file or directory");
  // A directory gets as far as being opened and fails on the read, which is why the message says
  // "cannot be read" and not "cannot be opened".
  EXPECT_FALSE(record_load(dir.path.string(), record, error));
  EXPECT_EQ(error, dir.path.string() + ": cannot be read: Is a directory");
  test_support::write_file(dir.file("r.json"), "{\"schema\": 3}");
  EXPECT_FALSE(record_load(dir.file("r.json"), record, error));
  EXPECT_EQ(error, dir.file("r.json") +
                       ": has record schema 3, which is not supported; this "
                       "quorvex-compare reads schema 1");
}

// The label drops the directories and a lower-case ".json" ending, but never becomes empty.
// "dir/.json" keeps ".json" because nothing would be left without it, and "dir/" has no file name,
// so the path is returned whole.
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
