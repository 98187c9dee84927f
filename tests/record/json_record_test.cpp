// The JSON record: figures in the right fields, exact round trips, atomic
// writing and every way writing can fail.
#include "record/json_record.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "record/build_info.h"
#include "record/machine_info.h"
#include "record/overall.h"
#include "record_fixtures.h"
#include "test_support.h"

namespace {

using nlohmann::json;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Lists the names directly inside the directory, without descending. The writing tests compare
// such sets to show that no temporary file stays behind.
std::set<std::string> entries_of(const std::filesystem::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Goes through the same double-to-JSON conversion without rounding, so the comparisons below are
// exact.
json figures(const std::vector<double>& values) { return json(values); }

// The written text as JSON (figures beyond any real run's included).
bool parse_text(const std::string& text, json* out, std::string* error) {
  *out = json::parse(text, nullptr, false);
  // The parse call has exceptions turned off, so bad text comes back as a discarded value, which
  // becomes an ordinary false with a reason here.
  if (out->is_discarded()) *error = "not valid JSON";
  return !out->is_discarded();
}

TEST(RecordToJson, FinishedTestCarriesEveryFigure) {
  const RunResult run = record_fixtures::complete_run();
  // A json object sorts its keys, so comparisons on it cannot see the order of fields.
  // FileKeepsTheDocumentedKeyOrder checks that on the written text.
  const json record = record_to_json(run);
  const TestResult& test = run.tests[3];
  const json& entry = record["tests"][3];
  EXPECT_EQ(entry["name"], "FP EMULATION");
  EXPECT_EQ(entry["group"], "integer");
  EXPECT_EQ(entry["enabled"], true);
  EXPECT_EQ(entry["finished"], true);
  const ConfidenceSummary& summary = test.confidence;
  EXPECT_EQ(entry["scores"], figures(summary.scores));
  EXPECT_EQ(entry["ticks"], json(test.ticks));
  // Six scores were taken and the first is not among the kept ones, so "scores" and "kept" differ,
  // while run_count still counts all six.
  EXPECT_EQ(entry["kept"], figures({summary.scores[1], summary.scores[2], summary.scores[3],
                                    summary.scores[4], summary.scores[5]}));
  EXPECT_EQ(entry["mean"], summary.mean);
  EXPECT_EQ(entry["deviation"], summary.deviation);
  EXPECT_EQ(entry["half_width"], summary.half_width);
  EXPECT_EQ(entry["run_count"], 6);
  EXPECT_EQ(entry["settled"], true);
  EXPECT_EQ(entry["sizes"], json({{"array_length", 1000}, {"loop_count", 1001}}));
  EXPECT_EQ(entry["calibrated"], false);
  EXPECT_EQ(entry["timed_seconds"], 30.5);
  EXPECT_EQ(entry["wall_seconds"], 33.25);
  EXPECT_EQ(entry["baseline_rate"], test.baseline_rate);
  EXPECT_EQ(entry["index"], test.index);
  // The detail is null for a passed validation and not an empty string; a failed one carries its
  // reason there.
  EXPECT_EQ(entry["validation"], json({{"state", "passed"}, {"detail", nullptr}}));
  EXPECT_EQ(entry["copy_scores"], nullptr);
  EXPECT_EQ(entry["probe_rates"], figures(test.probe_rates));
  EXPECT_EQ(entry["stable"], true);
  EXPECT_EQ(record["tests"][4]["group"], "float");

  // The flag picks the group: false for integer, true for float. Both results are dereferenced,
  // which relies on complete_run having finished both groups.
  const auto integer = overall_index(run.tests, false);
  const auto floating = overall_index(run.tests, true);
  EXPECT_EQ(
      record["overall"]["integer"],
      json({{"index", integer->index}, {"low", integer->low}, {"high", integer->high}}));
  EXPECT_EQ(record["overall"]["float"], json({{"index", floating->index},
                                              {"low", floating->low},
                                              {"high", floating->high}}));
}

TEST(RecordToJson, ProvenanceAndSettings) {
  const RunResult run = record_fixtures::complete_run();
  const json record = record_to_json(run);
  EXPECT_EQ(record["schema"], record_schema_version);
  EXPECT_EQ(record["quorvex"]["version"], quorvex_version());
  // The expected build and machine values are asked for at run time, since they differ between
  // compilers and computers.
  const BuildInfo build = quorvex_build_info();
  EXPECT_EQ(record["build"]["compiler"], build.compiler);
  EXPECT_EQ(record["build"]["flags"], build.flags);
  EXPECT_EQ(record["build"]["features"], json(build.features));
  const MachineInfo machine = machine_info();
  EXPECT_EQ(record["machine"]["logical_cpus"], machine.logical_cpus);
  EXPECT_EQ(record["machine"]["os"], machine.os);
  // Keywords become keys of one object, so equal sizes also mean that no two settings share a
  // keyword.
  EXPECT_EQ(record["settings"]["keywords"].size(), run.settings.size());
  // An empty setting is written as an empty string, unlike the absent path below, which is null.
  EXPECT_EQ(record["settings"]["keywords"]["OUTFILE"], "");
  EXPECT_EQ(record["settings"]["training_set"],
            json({{"source", "built-in"}, {"path", nullptr}, {"sha256", nullptr}}));
  EXPECT_EQ(record["settings"]["repeat"],
            json({{"MINSECONDS", "5"}, {"DONUMSORT", "T"}, {"NUMNUMARRAYS", "12"}}));
}

// A group's index is there only when the text report prints the overall
// section and every test of the group that was to run finished.
TEST(RecordToJson, OverallOnlyForAGroupThatFinishedInAFullReport) {
  // The complete run with one test disabled, or one still to finish.
  const auto complete_but = [](int test, bool enabled) {
    // Works on its own copy of the run, so the cases do not affect one another. The test counts as
    // unfinished in both uses; whether it was enabled decides if its group loses the index.
    RunResult run = record_fixtures::complete_run();
    run.tests[static_cast<std::size_t>(test)].enabled = enabled;
    run.tests[static_cast<std::size_t>(test)].finished = false;
    // Must come after the flags are changed, so that the overall results belong to the edited
    // tests.
    update_overall(&run);
    return run;
  };
  struct Case {
    const char* name;
    RunResult run;
    bool integer;
    bool floating;
  };
  // Tests 4 and 9 are both in the float group. Disabling 4 leaves both indexes in place, while 9,
  // enabled but unfinished, takes away the float index alone.
  const Case cases[] = {
      {"complete", record_fixtures::complete_run(), true, true},
      {"a disabled test leaves its group whole", complete_but(4, false), true, true},
      {"LU still to finish", complete_but(9, true), true, false},
      {"custom run: no overall section", record_fixtures::custom_run(), false, false},
      {"integer test still to run", record_fixtures::incomplete_run(), false, false},
      {"integer test cut short", record_fixtures::aborted_run(), false, false},
  };
  for (const Case& c : cases) {
    const json overall = record_to_json(c.run)["overall"];
    EXPECT_EQ(overall["integer"].is_object(), c.integer) << c.name;
    // Checked besides is_object, so that a missing index must be null and not, say, 0 or an empty
    // string.
    EXPECT_EQ(overall["integer"].is_null(), !c.integer) << c.name;
    EXPECT_EQ(overall["float"].is_object(), c.floating) << c.name;
    EXPECT_EQ(overall["float"].is_null(), !c.floating) << c.name;
  }
}

// A run still going has no exit status yet (null, never 0).
TEST(RecordToJson, StatusTimesAndMessagePerKindOfRun) {
  // The run is held as a function pointer and built inside the loop. The json members let one
  // table hold text, numbers and null, written as nullptr.
  struct Case {
    RunResult (*make)();
    const char* status;
    json end_time;
    json message;
    json signal;
    json exit_status;
  };
  // The interrupted run exits with 143, which is 128 plus 15, the number of SIGTERM. The aborted
  // run has a message but no signal, so the two kinds of early end can be told apart.
  const Case cases[] = {
      {record_fixtures::complete_run, "complete", "2026-12-16T19:27:11+01:00", nullptr,
       nullptr, 0},
      {record_fixtures::incomplete_run, "incomplete", nullptr, nullptr, nullptr, nullptr},
      {record_fixtures::aborted_run, "aborted", "2026-12-16T19:21:40+01:00",
       "CPU:EMFPU -- CMPUEMFLOATLOOPMAX limit hit", nullptr, 1},
      {record_fixtures::interrupted_run, "interrupted", "2026-12-16T19:21:05+01:00",
       "interrupted by SIGTERM", "SIGTERM", 143},
  };
  for (const Case& c : cases) {
    const json record = record_to_json(c.make());
    EXPECT_EQ(record["status"], c.status);
    EXPECT_EQ(record["start_time"], "2026-12-16T19:20:01+01:00") << c.status;
    EXPECT_EQ(record["end_time"], c.end_time) << c.status;
    EXPECT_EQ(record["message"], c.message) << c.status;
    EXPECT_EQ(record["signal"], c.signal) << c.status;
    EXPECT_EQ(record["exit_status"], c.exit_status) << c.status;
  }
}

// A test cut short or not yet run has no statistics; one that did not run
// has no times either.
TEST(RecordToJson, UnfinishedAndDisabledTestsHaveNoStatistics) {
  const json aborted = record_to_json(record_fixtures::aborted_run());
  // Refers into the record above, which therefore has to stay a named object and not a temporary.
  const auto& cut = aborted["tests"][2];
  EXPECT_EQ(cut["enabled"], true);
  EXPECT_EQ(cut["finished"], false);
  EXPECT_EQ(cut["scores"], json({5.0e6, 5.1e6}));
  EXPECT_EQ(cut["run_count"], 2);
  // The time already spent is recorded although the test did not finish, as are its two scores.
  EXPECT_EQ(cut["timed_seconds"], 10.0);
  // False and not null: whether the scores settled has an answer even for a test that was cut
  // short.
  EXPECT_EQ(cut["settled"], false);
  for (const char* field : {"kept", "mean", "deviation", "half_width", "index"}) {
    EXPECT_EQ(cut[field], nullptr) << field;
  }
  // With a file as the source both path and digest are filled in; the built-in set has null for
  // both.
  EXPECT_EQ(aborted["settings"]["training_set"],
            json({{"source", "file"},
                  {"path", "/home/user/NNET.DAT"},
                  {"sha256",
                   "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"}}));
  // An integer test was cut short: neither group has an index.
  EXPECT_EQ(aborted["overall"]["float"], nullptr);
  EXPECT_EQ(aborted["overall"]["integer"], nullptr);

  const json custom = record_to_json(record_fixtures::custom_run());
  const auto& disabled = custom["tests"][1];
  EXPECT_EQ(disabled["enabled"], false);
  EXPECT_EQ(disabled["finished"], false);
  // Lists and sizes of a test that did not run are empty containers, while its single figures are
  // null, so a reader can loop over them without a null check.
  EXPECT_EQ(disabled["scores"], json::array());
  EXPECT_EQ(disabled["sizes"], json::object());
  for (const char* field :
       {"kept", "mean", "index", "timed_seconds", "wall_seconds", "copy_scores"}) {
    EXPECT_EQ(disabled[field], nullptr) << field;
  }
  EXPECT_EQ(disabled["validation"], json({{"state", "not_run"}, {"detail", nullptr}}));
  EXPECT_EQ(
      custom["tests"][9]["validation"],
      json({{"state", "failed"}, {"detail", "solution 3 differs from the reference"}}));
  EXPECT_EQ(custom["tests"][9]["settled"], false);
  EXPECT_EQ(custom["tests"][9]["stable"], false);
}

TEST(RecordToJson, CopyScoresOnePerCopy) {
  const RunResult run = record_fixtures::two_copies_run();
  const json record = record_to_json(run);
  EXPECT_EQ(record["copies"], 2);
  // The outer braces make an array of two lists. The library would read pairs that start with a
  // string as an object, but these lists start with numbers.
  EXPECT_EQ(
      record["tests"][0]["copy_scores"],
      json({figures(run.tests[0].copy_scores[0]), figures(run.tests[0].copy_scores[1])}));
}

// The machine's files are the operating system's own here (the record takes
// no paths), so a change in the middle of a run cannot be faked: this checks
// that two records of one run carry the same provenance.
TEST(RecordToJson, ProvenanceIsReadOnce) {
  const RunResult run = record_fixtures::incomplete_run();
  const json before = record_to_json(run)["machine"];
  const json after = record_to_json(run)["machine"];
  EXPECT_EQ(after, before);
}

// Doubles are printed so that reading them back gives the same bits.
TEST(WriteRecord, FiguresSurviveTheFileExactly) {
  RunResult run = record_fixtures::complete_run();
  // The values strain the printing: 0.1 + 0.2 is not the double nearest 0.3,
  // 4.9406564584124654e-324 is the smallest positive double, 1.7976931348623157e308 the largest
  // finite one, and 1/3 has no finite binary form.
  run.tests[0].confidence.scores = {0.1 + 0.2,
                         1e-300,
                         4.9406564584124654e-324,
                         123456789.12345679,
                         1.7976931348623157e308,
                         1.0 / 3.0};
  // Does not match the scores on purpose of the check below: the record has to carry the stored
  // mean and not work it out again.
  run.tests[0].confidence.mean = 2.0 / 3.0;
  TempDir dir;
  const std::string path = dir.file("r.json");
  std::string error;
  ASSERT_TRUE(write_record(run, path, &error)) << error;
  const std::string text = read_file(path);
  EXPECT_EQ(text.back(), '\n');
  json back;
  ASSERT_TRUE(parse_text(text, &back, &error)) << error;
  // Converting to json drops the key order on this side as well, so the comparison is about values
  // alone.
  EXPECT_EQ(back, json(record_to_json(run)));
  EXPECT_EQ(back["tests"][0]["scores"][0].get<double>(), 0.1 + 0.2);
  EXPECT_EQ(back["tests"][0]["mean"].get<double>(), 2.0 / 3.0);
}

// The file reads in the documented order: top-level fields, each test's
// fields, and the keywords in the order of the settings.
TEST(WriteRecord, FileKeepsTheDocumentedKeyOrder) {
  const RunResult run = record_fixtures::complete_run();
  TempDir dir;
  std::string error;
  ASSERT_TRUE(write_record(run, dir.file("r.json"), &error)) << error;
  const std::string text = read_file(dir.file("r.json"));
  // The newline and exact indent tie a key to its nesting level, so "name" at six spaces cannot
  // match a top-level key. The search goes on from the last match, so a key standing earlier than
  // its predecessor is not found there. A missing key leaves the position unchanged, and the keys
  // after it are still checked.
  const auto expect_in_order = [&text](const std::vector<std::string>& keys,
                                       const std::string& indent) {
    std::size_t last = 0;
    for (const std::string& key : keys) {
      const std::size_t at = text.find("\n" + indent + '"' + key + "\":", last);
      EXPECT_NE(at, std::string::npos) << key << " after position " << last;
      if (at != std::string::npos) last = at;
    }
  };
  expect_in_order(
      {"schema", "quorvex", "build", "machine", "settings", "copies", "warnings", "tests",
       "overall", "start_time", "end_time", "status", "message", "signal", "exit_status"},
      "  ");
  // Six spaces are three levels at two spaces each: the record, the list of tests, and the test's
  // own object.
  expect_in_order(
      {"name",         "group",         "enabled", "finished",   "scores",
       "ticks",        "kept",          "mean",    "deviation",  "half_width",
       "run_count",    "settled",       "sizes",   "calibrated", "timed_seconds",
       "wall_seconds", "baseline_rate", "index",   "validation", "copy_scores",
       "probe_rates",  "stable",        "time"},
      "      ");
  std::vector<std::string> keywords;
  for (const SettingValue& setting : run.settings) keywords.push_back(setting.keyword);
  // Keywords sit at the same depth, inside the record, its settings and their keywords object.
  expect_in_order(keywords, "      ");
  // The repeatable settings keep the run's order, which a command file
  // needs (MINSECONDS before a test's own seconds, CUSTOMRUN before the
  // tests' switches).
  const std::size_t repeat = text.find("\"repeat\": {");
  ASSERT_NE(repeat, std::string::npos);
  // Cuts the text at the first closing brace, which works because the section is flat and its
  // values hold no brace.
  const std::string section = text.substr(repeat, text.find('}', repeat) - repeat);
  EXPECT_LT(section.find("\"MINSECONDS\""), section.find("\"DONUMSORT\""));
  EXPECT_LT(section.find("\"DONUMSORT\""), section.find("\"NUMNUMARRAYS\""));
  // Needed because find returns npos, the largest position, for a missing key: the comparison
  // above would then pass. The two earlier keys need no such check, as npos on the left of a
  // comparison fails it.
  EXPECT_NE(section.find("\"NUMNUMARRAYS\""), std::string::npos);
}

// Command files may hold any bytes; the record stays valid UTF-8.
TEST(WriteRecord, TextThatIsNotUtf8IsReplacedNotFatal) {
  RunResult run = record_fixtures::complete_run();
  // The length of 10 covers "out", two invalid bytes, ".txt" and the NUL; the x after it is left
  // out. A plain literal would have ended before the NUL.
  run.settings[3].value = std::string("out\xff\xfe.txt\0x", 10);
  // 0xc3 opens a two-byte UTF-8 sequence, so the text ends in the middle of a character.
  run.message = "bad \xc3";
  TempDir dir;
  std::string error;
  ASSERT_TRUE(write_record(run, dir.file("r.json"), &error)) << error;
  json back;
  ASSERT_TRUE(parse_text(read_file(dir.file("r.json")), &back, &error)) << error;
  // Each invalid byte turns into one U+FFFD, three bytes in UTF-8: 10 - 2 + 2 * 3 = 14. The NUL is
  // kept.
  EXPECT_EQ(back["settings"]["keywords"]["OUTFILE"],
            std::string("out\xef\xbf\xbd\xef\xbf\xbd.txt\0x", 14));
}

TEST(WriteRecord, ReplacesTheRecordAndLeavesNothingElse) {
  TempDir dir;
  const std::string path = dir.file("r.json");
  std::string error;
  ASSERT_TRUE(write_record(record_fixtures::incomplete_run(), path, &error)) << error;
  ASSERT_TRUE(write_record(record_fixtures::complete_run(), path, &error)) << error;
  // Two writes in a row leave a single name, so the second took the place of the first and no
  // temporary file remained.
  EXPECT_EQ(entries_of(dir.path), std::set<std::string>{"r.json"});
  json back;
  ASSERT_TRUE(parse_text(read_file(path), &back, &error)) << error;
  EXPECT_EQ(back["status"], "complete");
  // A device that takes everything is written in place, and stays a device.
  ASSERT_TRUE(write_record(record_fixtures::complete_run(), "/dev/null", &error))
      << error;
  struct stat status;
  ASSERT_EQ(stat("/dev/null", &status), 0);
  // Renaming a finished file onto the path, as suits an ordinary record, would put a regular file
  // where the device was if the user may write to /dev.
  EXPECT_TRUE(S_ISCHR(status.st_mode));
}

TEST(WriteRecord, FailuresGiveTheSystemsReasonAndLeaveNoFile) {
  TempDir dir;
  write_file(dir.file("plain"), "x");
  std::filesystem::create_directory(dir.file("sub"));
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.file("locked"));
  chmod(dir.file("locked").c_str(), 0500);
  // Asks the system instead of trusting the mode bits, which do not hold root back.
  const bool locked_is_unwritable = access(dir.file("locked").c_str(), W_OK) != 0;

  struct Case {
    std::string path;
    int code;
  };
  // Each path fails in its own way: no such directory, a file used as a directory, a directory as
  // the target, a FIFO without a reader, an empty path, and a device that opens but refuses the
  // data with ENOSPC.
  std::vector<Case> cases = {
      {dir.file("missing/r.json"), ENOENT},
      {dir.file("plain/r.json"), ENOTDIR},
      {dir.file("sub"), EISDIR},
      {dir.file("fifo"), ENXIO},  // nobody reads it: an error, not a hang
      {"", ENOENT},
      {"/dev/full", ENOSPC},
  };
  // Root writes into any directory; the case is left out then.
  if (locked_is_unwritable) cases.push_back({dir.file("locked/r.json"), EACCES});

  // Taken after the setup and before the first write, so that whatever a failed write adds shows
  // up as a difference.
  const std::set<std::string> before = entries_of(dir.path);
  for (const Case& c : cases) {
    // The starting text differs from the expected reasons, so a failure that leaves the error
    // untouched is noticed.
    std::string error = "unchanged";
    EXPECT_FALSE(write_record(record_fixtures::complete_run(), c.path, &error)) << c.path;
    EXPECT_EQ(error, std::strerror(c.code)) << c.path;
  }
  EXPECT_EQ(entries_of(dir.path), before);
  // The directories need their own checks, because entries_of does not look inside them. Mode 0500
  // still allows listing.
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("sub")));
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("locked")));
}

// A write that fails half-way (here: the file-size limit) removes the
// temporary file and leaves the previous record whole.
TEST(WriteRecord, FailureHalfWayKeepsTheOldRecord) {
  TempDir dir;
  const std::string path = dir.file("r.json");
  std::string error;
  ASSERT_TRUE(write_record(record_fixtures::incomplete_run(), path, &error)) << error;
  const std::string old_text = read_file(path);

  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the write
  // fail with EFBIG, which is the case wanted here.
  const auto saved_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Lowers the soft limit alone. The hard limit stays, so an ordinary user can raise the soft one
  // again. The record is longer than 100 bytes, so writing stops part-way.
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and checked after the limit is lifted, since the limit covers the whole
  // process and could also cut test output sent to a file.
  const bool written = write_record(record_fixtures::complete_run(), path, &error);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, saved_handler);

  EXPECT_FALSE(written);
  EXPECT_EQ(error, std::strerror(EFBIG));
  EXPECT_EQ(read_file(path), old_text);
  EXPECT_EQ(entries_of(dir.path), std::set<std::string>{"r.json"});
}

// Writers killed at any moment leave no temporary file behind: the text is
// in a file without a name until it is whole, and a name left by a writer
// killed between naming and renaming is removed by the next writer.
TEST(WriteRecord, KilledWritersLeaveNoTemporaryFile) {
  TempDir dir;
  const std::string path = dir.file("r.json");
  const RunResult run = record_fixtures::complete_run();
  for (int k = 0; k < 20; ++k) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child writes until it is killed, so it does not fall through into the rest of the
      // test. It passes no place for an error, as nobody would read it.
      for (;;) write_record(run, path, nullptr);
    }
    // Waits from 3 ms in the first round to 3000 + 700 * 19 = 16300 microseconds in the last, so
    // that the kills land at different points of a write.
    std::this_thread::sleep_for(std::chrono::microseconds(3000 + 700 * k));
    kill(child, SIGKILL);
    // Collects the child so that its pid is released. Until then it would remain as a zombie, and
    // a process with that pid would still exist.
    waitpid(child, nullptr, 0);
  }
  std::string error;
  // One last undisturbed write clears what the final killed writer may have left; without it there
  // would be no next writer to do so.
  ASSERT_TRUE(write_record(run, path, &error)) << error;
  EXPECT_EQ(entries_of(dir.path), std::set<std::string>{"r.json"});
}

// Only "<record>.<pid>.tmp" files of processes that no longer exist are
// removed; a live process's, other records' and other names stay.
TEST(WriteRecord, RemovesOnlyTemporaryFilesOfEndedProcesses) {
  const pid_t ended = fork();
  // Leaves by _exit, so the child does not flush output buffers copied from the parent or run its
  // exit handlers. A failed fork returns -1, passes this line and is caught by the next.
  if (ended == 0) _exit(0);
  ASSERT_GT(ended, 0);
  // The pid counts as ended only once the child has been waited for.
  waitpid(ended, nullptr, 0);
  const std::string dead = std::to_string(ended);
  // The parent is a live process other than the writer, whose own pid may appear in the temporary
  // name of this very write.
  const std::string alive = std::to_string(getppid());
  TempDir dir;
  // Each name misses the pattern in one respect: a live pid, another record, a letter before the
  // digits, and no .tmp ending.
  const std::set<std::string> kept = {"r.json." + alive + ".tmp",
                                      "s.json." + dead + ".tmp",
                                      "r.json.x" + dead + ".tmp", "r.json." + dead};
  for (const std::string& name : kept) write_file(dir.file(name), "x");
  write_file(dir.file("r.json." + dead + ".tmp"), "x");
  std::string error;
  ASSERT_TRUE(write_record(record_fixtures::complete_run(), dir.file("r.json"), &error))
      << error;
  std::set<std::string> expected = kept;
  expected.insert("r.json");
  EXPECT_EQ(entries_of(dir.path), expected);
}

TEST(RecordTimestamp, LocalTimeWithTheOffsetInExtendedForm) {
  struct Case {
    const char* zone;
    const char* stamp;  // of the epoch
  };
  // In TZ the sign is reversed, counting hours west of Greenwich: IST-5:30 lies east and gives
  // +05:30, while EST5 gives -05:00 and puts the epoch on the evening before. UTC is written as
  // +00:00 and not as Z.
  const Case cases[] = {
      {"UTC0", "1970-01-01T00:00:00+00:00"},
      {"IST-5:30", "1970-01-01T05:30:00+05:30"},
      {"EST5", "1969-12-31T19:00:00-05:00"},
  };
  const char* saved = std::getenv("TZ");
  // Copied at once, because setenv may invalidate the pointer that getenv returned.
  const std::string saved_zone = saved != nullptr ? saved : "";
  for (const Case& c : cases) {
    setenv("TZ", c.zone, 1);
    // Makes the C library take up the changed variable; not every local-time function is required
    // to look at it again by itself.
    tzset();
    EXPECT_EQ(record_timestamp(0), c.stamp) << c.zone;
  }
  // A variable that was not set is removed again and not left empty, since the two can mean
  // different zones.
  if (saved != nullptr) {
    setenv("TZ", saved_zone.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  // The zone is shared by the whole process, so tests that run later need the restored one in
  // force.
  tzset();
}

}  // namespace
