// The record's writer and reader kept honest: run records built in C++ are
// written, read back by the one reader and compared whole.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <algorithm>
#include <iterator>
#include <optional>
#include <string>

#include "compare/common/record.h"
#include "record/json_record.h"
#include "record/run_record.h"
#include "record_fixtures.h"
#include "test_support.h"

namespace {

// Writes `written` and reads the file back with the settings' rows known.
RunRecord write_and_read(const RunRecord& written) {
  test_support::TempDir dir;
  const std::string path = dir.file("r.json");
  std::string error;
  EXPECT_TRUE(write_record(written, path, &error)) << error;
  RunRecord back;
  EXPECT_TRUE(record_read_file(path, back, error)) << error;
  return back;
}

void expect_same_provenance(const RecordProvenance& a, const RecordProvenance& b) {
  EXPECT_EQ(a.version, b.version);
  EXPECT_EQ(a.revision, b.revision);
  EXPECT_EQ(a.build.compiler, b.build.compiler);
  EXPECT_EQ(a.build.compiler_version, b.build.compiler_version);
  EXPECT_EQ(a.build.build_type, b.build.build_type);
  EXPECT_EQ(a.build.flags, b.build.flags);
  EXPECT_EQ(a.build.architecture, b.build.architecture);
  EXPECT_EQ(a.build.features, b.build.features);
  EXPECT_EQ(a.build.assertions, b.build.assertions);
  EXPECT_EQ(a.build.sanitizers, b.build.sanitizers);
  EXPECT_EQ(a.machine.cpu_model, b.machine.cpu_model);
  EXPECT_EQ(a.machine.logical_cpus, b.machine.logical_cpus);
  EXPECT_EQ(a.machine.memory_bytes, b.machine.memory_bytes);
  EXPECT_EQ(a.machine.os, b.machine.os);
  EXPECT_EQ(a.machine.governor, b.machine.governor);
  EXPECT_EQ(a.machine.host, b.machine.host);
  EXPECT_EQ(a.machine.machine_id, b.machine.machine_id);
}

// Every status, copies, disabled tests, a training file; the provenance is
// a foreign machine's, so nothing comes from the live process by chance.
TEST(RecordRoundTrip, EveryKindOfRunReadsBackEqual) {
  RecordProvenance foreign;
  foreign.version = "2.0.1";
  foreign.revision = "abc1234-dirty";
  foreign.build = {"Clang", "17.0.6", "Release", "-O3", "aarch64", {"neon", "crc"},
                   true, false};
  foreign.machine.cpu_model = "Test CPU";
  foreign.machine.logical_cpus = 0;  // unknown: written as null
  foreign.machine.memory_bytes = 1 << 30;
  foreign.machine.os = "Linux 6.1 aarch64";
  foreign.machine.governor = "schedutil";
  // Runs alternate between a named host and one left out (RECORDHOST=F).
  struct Host {
    std::optional<std::string> name, id;
  };
  const Host hosts[] = {{"node-a01", "4c4c4544003610538031b2c04f4e3732"},
                        {std::nullopt, std::nullopt}};
  std::size_t run_number = 0;
  for (const record_fixtures::NamedRun& run : record_fixtures::all_runs()) {
    SCOPED_TRACE(run.file_name);
    const Host& host = hosts[run_number++ % std::size(hosts)];
    foreign.machine.host = host.name;
    foreign.machine.machine_id = host.id;
    RunRecord written;
    written.provenance = foreign;
    written.result = run.make();
    const RunRecord back = write_and_read(written);
    EXPECT_EQ(back.schema, record_schema_version);
    EXPECT_TRUE(back.has_repeat);
    expect_same_provenance(back.provenance, written.provenance);
    // Not part of the record: whether the report showed the overall section
    // (the record's overall says what it gave).
    RunResult expected = written.result;
    expected.overall_in_report = back.result.overall_in_report;
    EXPECT_TRUE(back.result == expected);
    for (std::size_t i = 0; i < expected.tests.size(); ++i) {
      EXPECT_TRUE(back.result.tests[i] == expected.tests[i]) << expected.tests[i].name;
    }
    EXPECT_EQ(back.result.settings, expected.settings);
    EXPECT_EQ(back.result.integer_overall, expected.integer_overall);
    EXPECT_EQ(back.result.float_overall, expected.float_overall);
  }
}

// A record of the first version lacks ticks, signal, repeat and the host;
// its own exit status is always there.
TEST(RecordRoundTrip, SchemaOneRecordIsReadWithoutTheNewerFields) {
  RunRecord written;
  written.provenance = live_provenance();
  written.result = record_fixtures::complete_run();
  nlohmann::json one = record_to_json(written);
  one["schema"] = 1;
  one.erase("signal");
  one["settings"].erase("repeat");
  one["machine"].erase("host");
  one["machine"].erase("machine_id");
  one["settings"].erase("changes_work");
  for (nlohmann::json& test : one["tests"]) {
    test.erase("ticks");
    test.erase("disturbance");
    test.erase("oncpu_seconds");
    test.erase("oncpu_score");
  }
  RunRecord back;
  std::string error;
  ASSERT_TRUE(record_parse(one.dump(), back, error)) << error;
  EXPECT_EQ(back.schema, 1);
  EXPECT_FALSE(back.has_repeat);
  EXPECT_TRUE(back.result.repeat.empty());
  for (const TestResult& test : back.result.tests) {
    EXPECT_TRUE(test.ticks.empty());
    EXPECT_TRUE(test.disturbance.empty());
    EXPECT_TRUE(test.oncpu_seconds.empty());
    EXPECT_TRUE(test.oncpu_scores.empty());
  }
  // A record that does not say which settings change the work is read with
  // the list the keyword rows gave when records began to say it (the edit
  // above sorted the keywords, so they are matched by name).
  ASSERT_EQ(back.result.settings.size(), written.result.settings.size());
  for (const SettingValue& setting : written.result.settings) {
    const auto read = std::find_if(
        back.result.settings.begin(), back.result.settings.end(),
        [&](const SettingValue& other) { return other.keyword == setting.keyword; });
    ASSERT_NE(read, back.result.settings.end()) << setting.keyword;
    EXPECT_EQ(*read, setting);
  }
  EXPECT_EQ(back.result.tests[3].confidence, written.result.tests[3].confidence);
  EXPECT_EQ(back.result.exit_status, 0);
  EXPECT_FALSE(back.provenance.machine.host);
  EXPECT_FALSE(back.provenance.machine.machine_id);

  one["schema"] = 6;
  EXPECT_FALSE(record_parse(one.dump(), back, error));
  EXPECT_EQ(error,
            "has record schema 6, which is not supported; this quorvex-compare reads "
            "schemas 1 to 5");
}

}  // namespace
