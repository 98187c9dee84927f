// The fleet view: which records are siblings, which machines are slow, and
// what happens to files that are no records, through the functions and the
// built quorvex-compare.
#include "compare/fleet/fleet.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "compare/fleet/fleet_render.h"
#include "compare/compare_fixtures.h"
#include "test_support.h"

namespace {

using nlohmann::json;
using test_support::TempDir;
using test_support::write_file;

// One machine's record made from base4.json: its host, a factor on some
// tests' means, and what else sets it apart.
struct Machine {
  const char* host;
  std::vector<std::pair<int, double>> factors;  // test index, factor on its mean
  int unstable_test = -1;                       // this test has stable=false
  double memory_factor = 1.0;
  int logical_cpus = 2;
  std::string flags;  // build.flags; empty: base4's
};

// A sibling of base4's machine with only its host (and some tests) changed.
Machine plain(const char* host, std::vector<std::pair<int, double>> factors = {}) {
  return {host, std::move(factors), -1, 1.0, 2, ""};
}

std::string record_text(const Machine& machine) {
  json record = json::parse(compare_fixtures::text("base4.json"));
  record["machine"]["host"] = machine.host;
  record["machine"]["logical_cpus"] = machine.logical_cpus;
  record["machine"]["memory_bytes"] = static_cast<std::int64_t>(
      record["machine"]["memory_bytes"].get<double>() * machine.memory_factor);
  if (!machine.flags.empty()) record["build"]["flags"] = machine.flags;
  for (const auto& [test, factor] : machine.factors) {
    record["tests"][test]["mean"] = record["tests"][test]["mean"].get<double>() * factor;
  }
  if (machine.unstable_test >= 0)
    record["tests"][machine.unstable_test]["stable"] = false;
  return record.dump(1);
}

FleetView view_of(const std::vector<Machine>& machines, const TempDir& dir) {
  std::vector<std::string> files;
  for (const Machine& machine : machines) {
    files.push_back(dir.file(std::string(machine.host) + ".json"));
    write_file(files.back(), record_text(machine));
  }
  FleetView view;
  fleet_load(view, files);
  fleet_finish(view);
  return view;
}

// "host: FIGURE ratio, ..." for each slow machine, in the view's order.
std::vector<std::string> slow_lines(const FleetView& view) {
  std::vector<std::string> lines;
  for (const FleetSlow& slow : view.slow) {
    std::string line = view.machines[slow.machine].name + ":";
    for (const FleetSlow::Figure& figure : slow.figures) {
      char ratio[16];
      std::snprintf(ratio, sizeof ratio, "%.2f", figure.ratio);
      line += std::string(" ") + fleet_column_name(figure.column) + " " + ratio;
    }
    lines.push_back(line);
  }
  return lines;
}

TEST(FleetView, MedianOfOddAndEvenCounts) {
  const struct {
    std::vector<double> values;
    double median;
  } cases[] = {
      {{}, 0.0}, {{3.0}, 3.0}, {{5.0, 1.0, 3.0}, 3.0}, {{4.0, 1.0, 3.0, 2.0}, 2.5}};
  for (auto c : cases) EXPECT_EQ(compare_median(c.values), c.median);
}

// Siblings share CPU, CPUs, memory within 5% and the build; a machine is
// slow only beyond the threshold and where its own record is stable.
TEST(FleetView, GroupsSiblingsAndFindsOnlyTheClearlySlow) {
  TempDir dir;
  const std::vector<Machine> machines = {
      {"n1", {{1, 1.01}}, -1, 1.0, 2, ""},
      {"n2", {{1, 0.99}, {6, 1.02}}, -1, 1.0, 2, ""},
      {"n3", {{0, 0.80}}, -1, 1.0, 2, ""},             // slow in one test
      {"n4", {{0, 0.97}, {6, 0.96}}, -1, 1.0, 2, ""},  // slightly slow: within the floor
      {"n5", {{6, 0.70}}, 6, 1.0, 2, ""},  // slow but unstable there: no verdict
      {"n6", {}, -1, 1.03, 2, ""},         // memory 3% larger: a sibling
      {"m1", {}, -1, 1.5, 2, ""},          // another memory size: its own group
      {"m2", {{0, 0.5}}, -1, 1.5, 2, ""},  // a group of two: never judged
      {"c1", {}, -1, 1.0, 4, ""},          // other logical CPUs
      {"f1", {}, -1, 1.0, 2, "-O0"},       // another build
  };
  const FleetView view = view_of(machines, dir);
  ASSERT_EQ(view.groups.size(), 4u);
  EXPECT_EQ(view.groups[0].machines.size(), 6u);
  EXPECT_TRUE(view.groups[0].judged);
  EXPECT_EQ(view.groups[1].machines.size(), 2u);
  EXPECT_FALSE(view.groups[1].judged);
  EXPECT_EQ(view.groups[1].stats[0].threshold, 0.0);
  EXPECT_EQ(view.machines[8].group, 2u);
  EXPECT_EQ(view.machines[9].group, 3u);
  EXPECT_EQ(slow_lines(view), std::vector<std::string>{"n3: NUMERIC SORT 0.80"});
  // Six values of which four are equal: the MAD is 0, the floor applies.
  EXPECT_EQ(view.groups[0].stats[0].spread, 0.0);
  EXPECT_EQ(view.groups[0].stats[0].threshold, fleet_slow_floor);
  EXPECT_TRUE(view.skipped.empty());
}

// Two records of one host stay two machines, told apart by their files.
TEST(FleetView, RecordsOfOneHostAreNamedWithTheirFiles) {
  TempDir dir;
  write_file(dir.file("first.json"), record_text(plain("same")));
  // Another run of the host: it started earlier.
  json again = json::parse(record_text(plain("same", {{0, 0.5}})));
  again["start_time"] = "2026-12-16T18:20:01+00:00";
  write_file(dir.file("again.json"), again.dump());
  write_file(dir.file("other.json"), record_text(plain("other")));
  FleetView view;
  fleet_load(view,
             {dir.file("first.json"), dir.file("again.json"), dir.file("other.json")});
  fleet_finish(view);
  ASSERT_EQ(view.machines.size(), 3u);
  EXPECT_EQ(view.machines[0].name, "same (first)");
  EXPECT_EQ(view.machines[1].name, "same (again)");
  EXPECT_EQ(view.machines[2].name, "other");
  EXPECT_EQ(slow_lines(view),
            std::vector<std::string>{"same (again): NUMERIC SORT 0.50"});
  // The CSV marks the same figure, and only it.
  std::vector<std::string> slow_rows;
  for (const std::vector<std::string>& row : fleet_csv_table(view).rows) {
    if (row[8] == "yes") slow_rows.push_back(row[0] + " " + row[3] + " " + row[6]);
  }
  EXPECT_EQ(slow_rows, std::vector<std::string>{"same (again) NUMERIC SORT 0.5000"});
}

// Groups that differ in build or machine say what sets them apart and list
// their machines; one record read under two paths is one machine.
TEST(FleetView, GroupsSayWhatSetsThemApartAndListTheirMachines) {
  TempDir dir;
  const std::vector<Machine> machines = {
      plain("a1"), plain("a2"), plain("a3"),
      {"b1", {}, -1, 1.0, 2, "-O0"},
      {"m1", {}, -1, 1.5, 2, ""},
  };
  std::vector<std::string> files;
  for (const Machine& machine : machines) {
    files.push_back(dir.file(std::string(machine.host) + ".json"));
    write_file(files.back(), record_text(machine));
  }
  std::filesystem::create_directory(dir.file("copy"));
  files.push_back(dir.file("copy/a1.json"));
  write_file(files.back(), record_text(plain("a1")));
  FleetView view;
  fleet_load(view, files);
  fleet_finish(view);

  ASSERT_EQ(view.machines.size(), 5u);
  ASSERT_EQ(view.groups.size(), 3u);
  EXPECT_EQ(view.machines[0].name, "a1");
  EXPECT_EQ(view.machines[0].copies, std::vector<std::string>{dir.file("copy/a1.json")});
  const struct {
    std::size_t group;
    std::vector<std::string> set_apart;
  } cases[] = {
      {0, {"compiler flags \"-O3 -DNDEBUG -ffp-contract=off\"", "memory 7.8 GiB"}},
      {1, {"compiler flags \"-O0\"", "memory 7.8 GiB"}},
      {2, {"compiler flags \"-O3 -DNDEBUG -ffp-contract=off\"", "memory 11.7 GiB"}},
  };
  for (const auto& c : cases) EXPECT_EQ(view.groups[c.group].set_apart, c.set_apart);

  const std::string text = fleet_text(view);
  EXPECT_NE(text.find("\n  Set apart by: compiler flags \"-O0\"; memory 7.8 GiB\n"
                      "  Machines: b1\n"),
            std::string::npos)
      << text;
  // Named once, with the other path; the list wraps where it is long.
  EXPECT_NE(text.find("\n  Machines: a1 (the same record also as " + dir.file("copy/a1.json") +
                      "),"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("a1.json), a1"), std::string::npos) << text;
  const std::string html = fleet_html(view);
  EXPECT_NE(html.find("<p>Set apart by: compiler flags &quot;-O0&quot;; memory 7.8 GiB</p>"),
            std::string::npos);
  EXPECT_NE(html.find("<p>Machines: a1 (the same record also as "), std::string::npos);
  // The CSV: every row of a1 names the copy and its group's distinctions.
  const TextTable csv = fleet_csv_table(view);
  const auto column = [&](const char* name) {
    return static_cast<std::size_t>(
        std::find(csv.header.begin(), csv.header.end(), name) - csv.header.begin());
  };
  ASSERT_LT(column("same_record_as"), csv.header.size());
  std::size_t a1_rows = 0;
  for (const std::vector<std::string>& row : csv.rows) {
    if (row[0] != "a1") continue;
    ++a1_rows;
    EXPECT_EQ(row[column("same_record_as")], dir.file("copy/a1.json"));
    EXPECT_EQ(row[column("group_set_apart")],
              "compiler flags \"-O3 -DNDEBUG -ffp-contract=off\"; memory 7.8 GiB");
  }
  EXPECT_EQ(a1_rows, fleet_column_count);
}

// A machine slow by wall time is busy when its on-CPU figures are in line
// with its group's, slow when they are not, and listed with the reason when
// its figures cannot say.
TEST(FleetView, TellsABusyMachineFromASlowOneAndNamesWhatItCannotJudge) {
  TempDir dir;
  std::vector<std::string> files;
  for (const char* host : {"n1", "n2", "n3", "n4", "n5"}) {
    files.push_back(dir.file(std::string(host) + ".json"));
    write_file(files.back(), record_text(plain(host)));
  }
  // A busy loop beside it: every score 45% of its siblings', 55% of each
  // run's wall time spent waiting for a CPU.
  files.push_back(dir.file("busy-loop.json"));
  write_file(files.back(), compare_fixtures::text("busy_loop.json"));
  files.push_back(dir.file("cpu-slow.json"));
  write_file(files.back(), record_text(plain("cpu-slow", {{2, 0.70}})));
  files.push_back(dir.file("unsteady.json"));
  write_file(files.back(), record_text({"unsteady", {{4, 0.70}}, 4, 1.0, 2, ""}));
  // From a kernel that gave no on-CPU time: judged by wall time, as steady.
  json blind = json::parse(record_text(plain("blind", {{3, 0.50}})));
  for (json& run : blind["tests"][3]["disturbance"]) {
    for (const char* key : {"cpu", "wait", "steal", "stopped", "disturbance"}) run[key] = nullptr;
  }
  files.push_back(dir.file("blind.json"));
  write_file(files.back(), blind.dump());
  json invalid = json::parse(record_text(plain("invalid", {{7, 0.60}})));
  invalid["tests"][7]["validation"] = {{"state", "failed"}, {"detail", "checksum"}};
  files.push_back(dir.file("invalid.json"));
  write_file(files.back(), invalid.dump());
  FleetView view;
  fleet_load(view, files);
  fleet_finish(view);
  ASSERT_TRUE(view.skipped.empty()) << view.skipped[0].reason;
  ASSERT_EQ(view.groups.size(), 1u);

  // Each list lowest ratio first.
  EXPECT_EQ(slow_lines(view), (std::vector<std::string>{"blind: FP EMULATION 0.50",
                                                        "cpu-slow: BITFIELD 0.70"}));
  ASSERT_EQ(view.busy.size(), 1u);
  const FleetSlow& busy = view.busy[0];
  EXPECT_EQ(view.machines[busy.machine].name, "busy-loop");
  EXPECT_NEAR(view.machines[busy.machine].waiting, 0.55, 0.001);
  EXPECT_EQ(busy.figures.size(), fleet_column_count);
  for (const FleetSlow::Figure& figure : busy.figures) {
    EXPECT_NEAR(figure.ratio, 0.45, 0.01) << fleet_column_name(figure.column);
    EXPECT_NEAR(figure.oncpu_ratio, 1.0, 0.01) << fleet_column_name(figure.column);
  }
  std::vector<std::string> unjudged;
  for (const FleetSlow& entry : view.unjudged) {
    for (const FleetSlow::Figure& figure : entry.figures) {
      unjudged.push_back(view.machines[entry.machine].name + " " +
                         fleet_column_name(figure.column) + ": " + figure.doubt);
    }
  }
  EXPECT_EQ(unjudged,
            (std::vector<std::string>{
                "invalid HUFFMAN: validation failed",
                "unsteady FOURIER: speed unstable (stable=false) with no waiting to explain "
                "it"}));

  const std::string text = fleet_text(view);
  EXPECT_NE(text.find("\nBusy machines: 1 (slow by wall time, in line on the CPU: they "
                      "waited for it)\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n  busy-loop      1    55.0%  NUMERIC SORT 0.45 (on CPU 1.00), "),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nNot judged: 2 (slow by wall time, with figures that cannot say "
                      "why)\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n  unsteady      1  FOURIER 0.70: speed unstable"), std::string::npos)
      << text;
  const std::string html = fleet_html(view);
  EXPECT_NE(html.find("<h2>Busy machines</h2>"), std::string::npos);
  EXPECT_NE(html.find("<td>busy-loop</td><td class=\"num\">1</td><td class=\"num\">55.0%</td>"),
            std::string::npos);
  EXPECT_NE(html.find("<h2>Not judged</h2>"), std::string::npos);
  // The CSV gives each figure its verdict and the machine's waiting share.
  const TextTable csv = fleet_csv_table(view);
  ASSERT_EQ(csv.header[11], "waiting");
  ASSERT_EQ(csv.header[12], "verdict");
  std::vector<std::string> verdicts;  // each machine's first figure with one
  std::string last;
  for (const std::vector<std::string>& row : csv.rows) {
    if (row[12].empty() || row[0] == last) continue;
    last = row[0];
    verdicts.push_back(row[0] + " " + row[3] + " " + row[12] + " " + row[11]);
  }
  EXPECT_EQ(verdicts, (std::vector<std::string>{"busy-loop NUMERIC SORT busy 0.5500",
                                                "cpu-slow BITFIELD slow 0.0004",
                                                "unsteady FOURIER not judged 0.0004",
                                                "blind FP EMULATION slow 0.0004",
                                                "invalid HUFFMAN not judged 0.0004"}));
}

// A run's on-CPU score: its own where the record keeps one, else derived
// from the disturbance figures sampled around it, else none.
TEST(FleetView, OnCpuScoreOfARunPrefersTheRecordsOwn) {
  TestResult test;
  test.confidence.scores = {100.0, 100.0, 100.0};
  RunDisturbance figures;
  figures.wall = 2.0;
  figures.cpu = 1.0;
  test.disturbance = {figures, figures, RunDisturbance{}};
  test.oncpu_scores = {150.0, std::nullopt, std::nullopt};
  EXPECT_DOUBLE_EQ(*fleet_run_oncpu_score(test, 0), 150.0);
  EXPECT_DOUBLE_EQ(*fleet_run_oncpu_score(test, 1), 200.0);
  EXPECT_FALSE(fleet_run_oncpu_score(test, 2).has_value());
  EXPECT_FALSE(fleet_run_oncpu_score(test, 3).has_value());
}

// The spread widens the threshold: in a noisy group a machine 8% below the
// median is within 3.5 robust deviations and is not slow; in a quiet one
// it is.
TEST(FleetView, ThresholdFollowsTheGroupsSpread) {
  const struct {
    const char* name;
    std::vector<double> factors;  // STRING SORT of n0, n1, ...
    bool last_slow;
  } cases[] = {
      {"quiet", {1.0, 1.0, 1.005, 0.995, 1.0, 0.92}, true},
      {"noisy", {1.0, 1.04, 0.96, 1.03, 0.97, 0.92}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<Machine> machines;
    static const char* const hosts[] = {"n0", "n1", "n2", "n3", "n4", "n5"};
    for (std::size_t i = 0; i < c.factors.size(); ++i) {
      machines.push_back(plain(hosts[i], {{1, c.factors[i]}}));
    }
    const FleetView view = view_of(machines, dir);
    ASSERT_EQ(view.groups.size(), 1u);
    EXPECT_EQ(view.slow.size(), c.last_slow ? 1u : 0u);
  }
}

// A directory of hostile files: each is skipped with its reason, the good
// records are still read, and the status says some were skipped.
TEST(FleetView, HostileFilesAreSkippedWithTheirReasons) {
  TempDir dir;
  const std::string records = dir.file("records");
  std::filesystem::create_directory(records);
  const auto in = [&](const std::string& name) { return records + "/" + name; };
  for (const char* host : {"a", "b", "c"}) {
    write_file(in(std::string(host) + ".json"), record_text(plain(host)));
  }
  json aborted = json::parse(record_text(plain("d")));
  aborted["status"] = "aborted";
  aborted["message"] = "**Error: NUMERIC SORT failed its validation";
  aborted["exit_status"] = 2;
  json other_schema = json::parse(record_text(plain("e")));
  other_schema["schema"] = 6;

  const struct {
    const char* file;
    std::string contents;  // written as the file, unless `make` is set
    void (*make)(const std::string& path);
    std::string reason;  // after "PATH: "
  } cases[] = {
      {"list.json", "[1, 2]", nullptr,
       "is not a Quorvex record (the JSON is a list, not an object)"},
      {"object.json", "{\"name\": \"x\"}", nullptr,
       "is not a Quorvex record (it has no \"schema\" field)"},
      {"empty.json", "", nullptr, "is not JSON"},
      {"deep.json",
       "{\"x\": " + std::string(100'000, '[') + std::string(100'000, ']') + ", \"schema\": 4}",
       nullptr, "is not a Quorvex record (its JSON nests deeper than 8 levels; a record has 5)"},
      {"schema6.json", other_schema.dump(), nullptr,
       "has record schema 6, which is not supported; this quorvex-compare reads schemas "
       "1 "
       "to 5"},
      {"aborted.json", aborted.dump(), nullptr,
       "the run was aborted: **Error: NUMERIC SORT failed its validation"},
      // 100 MB: a little junk, then a hole; refused by its size unread.
      {"junk.json", "",
       [](const std::string& path) {
         write_file(path,
                    "\x7f"
                    "ELF junk \x01\x02\x03");
         ASSERT_EQ(::truncate(path.c_str(), 100'000'000), 0);
       },
       "is larger than 16 MiB, too large to be a record"},
      {"loop.json", "",
       [](const std::string& path) {
         ASSERT_EQ(::symlink(path.c_str(), path.c_str()), 0);
       },
       "cannot be opened: Too many levels of symbolic links"},
      {"fifo.json", "",
       [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
       "is not a regular file"},
      {"sub.json", "",
       [](const std::string& path) { std::filesystem::create_directory(path); },
       "is not a regular file"},
  };
  std::string expected;
  for (const auto& c : cases) {
    if (c.make != nullptr) {
      c.make(in(c.file));
    } else {
      write_file(in(c.file), c.contents);
    }
    expected += "  " + in(c.file) + ": " + c.reason + "\n";
  }
  // Root reads any file whatever its mode: the case needs another user.
  if (::geteuid() != 0) {
    write_file(in("unreadable.json"), record_text(plain("u")));
    ::chmod(in("unreadable.json").c_str(), 0);
    expected += "  " + in("unreadable.json") + ": cannot be opened: Permission denied\n";
  }
  // Not *.json, and subdirectories are not read.
  write_file(in("notes.txt"), "not a record");
  std::filesystem::create_directory(in("old"));
  write_file(in("old/z.json"), record_text(plain("z")));

  const compare_fixtures::Run run = compare_fixtures::run({"--fleet", records}, dir);
  EXPECT_EQ(run.status, fleet_status_skipped) << run.err;
  EXPECT_EQ(run.err, "");
  const std::size_t skipped = run.out.find("\nSkipped: ");
  ASSERT_NE(skipped, std::string::npos) << run.out;
  // Reasons in the order the files are read: by name.
  std::vector<std::string> lines;
  std::string sorted;
  {
    std::istringstream listed(expected);
    std::string line;
    while (std::getline(listed, line)) lines.push_back(line + "\n");
    std::sort(lines.begin(), lines.end());
    for (const std::string& each : lines) sorted += each;
  }
  EXPECT_EQ(run.out.substr(skipped),
            "\nSkipped: " + std::to_string(lines.size()) + "\n" + sorted);
  EXPECT_EQ(run.out.rfind("Fleet: 3 machines in 1 group, ", 0), 0u) << run.out;
}

// Exit statuses and where the output goes.
// A record swapped for a FIFO just before the view opens it (by a shim
// preloaded into quorvex-compare): the view skips it instead of waiting for
// a writer forever, and reads the rest.
TEST(FleetView, ARecordSwappedForAFifoBeforeItsOpenIsSkipped) {
#ifdef QUORVEX_SANITIZED
  GTEST_SKIP() << "the sanitizer runtime must be the first library loaded";
#endif
  TempDir dir;
  for (const char* host : {"a", "b", "c"}) {
    write_file(dir.file(std::string(host) + ".json"), record_text(plain(host)));
  }
  test_support::ProcessOptions options;
  options.arguments = {"--fleet", dir.path.string()};
  options.environment = {"LD_PRELOAD=" QUORVEX_FIFO_SWAP_SHIM,
                         "QUORVEX_SWAP_PATH=" + dir.file("b.json")};
  options.deadline_seconds = 20;
  const test_support::ProcessResult run =
      test_support::run_process(QUORVEX_COMPARE_BINARY, options);
  EXPECT_EQ(run.signal, 0) << "killed at its deadline: it waited on the FIFO";
  EXPECT_EQ(run.exit_status, fleet_status_skipped) << run.err;
  EXPECT_NE(run.out.find("\nSkipped: 1\n  " + dir.file("b.json") + ": is not a regular file\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.rfind("Fleet: 2 machines in 1 group, 1 record skipped\n", 0), 0u) << run.out;
}

TEST(FleetView, ExitStatusesAndOutputs) {
  TempDir dir;
  for (const char* host : {"a", "b", "c"}) {
    write_file(dir.file(std::string(host) + ".json"), record_text(plain(host)));
  }
  write_file(dir.file("bad.json"), "{");
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::string out_starts;  // standard output starts so
    std::string err;         // standard error is exactly this
  } cases[] = {
      {"all read",
       {"--fleet", "a.json", "b.json", "c.json"},
       0,
       "Fleet: 3 machines in 1 group\n\nSlow machines: none\n\nGroup 1: 3 machines\n",
       ""},
      {"csv",
       {"--fleet", "--csv", "a.json", "bad.json"},
       fleet_status_skipped,
       "machine,file,group,figure,value,median,ratio,steady,slow,oncpu,oncpu_ratio,waiting,"
       "verdict,why_not_judged,group_set_apart,same_record_as\r\n"
       "a,a.json,1,NUMERIC SORT,",
       "quorvex-compare: bad.json: is not JSON\n"},
      {"nothing readable",
       {"--fleet", "bad.json", "missing.json"},
       1,
       "",
       "quorvex-compare: bad.json: is not JSON\n"
       "quorvex-compare: missing.json: cannot be opened: No such file or directory\n"
       "quorvex-compare: --fleet found no record it could read\n"},
      {"no path",
       {"--fleet"},
       1,
       "",
       "quorvex-compare: --fleet needs a record or a directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const compare_fixtures::Run run = compare_fixtures::run(c.arguments, dir);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out.rfind(c.out_starts, 0), 0u) << run.out;
    if (c.arguments.size() > 1) {
      EXPECT_EQ(run.err, c.err);
    } else {
      EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;  // then the usage text
    }
  }
}

}  // namespace
