// The history view: series per machine and build, change points and
// outliers on small hand-made series, what the detection promises over
// simulated weekly rounds, and the built quorvex-compare --history.
#include "compare/fleet/history.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "compare/fleet/fleet_render.h"
#include "compare/fleet/history_render.h"
#include "compare/compare_fixtures.h"
#include "test_support.h"

namespace {

using nlohmann::json;
using test_support::TempDir;
using test_support::write_file;

TEST(HistoryTime, ReadsEveryZoneAndRefusesOtherText) {
  struct Case {
    const char* text;
    bool valid;
    std::int64_t seconds;
  } cases[] = {
      {"1970-01-01T00:00:00Z", true, 0},
      {"2026-12-16T19:20:01+00:00", true, 1797448801},
      {"2026-12-16T20:20:01+01:00", true, 1797448801},
      {"2026-12-16T13:50:01-05:30", true, 1797448801},
      {"2024-02-29T00:00:00Z", true, 1709164800},  // a leap day
      {"2026-13-01T00:00:00Z", false, 0},
      {"2026-12-16 19:20:01Z", false, 0},
      {"2026-12-16T19:20:01", false, 0},
      {"2026-12-16T19:20:01+0100", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::int64_t seconds = -1;
    EXPECT_EQ(history_parse_time(c.text, seconds), c.valid);
    if (c.valid) {
      EXPECT_EQ(seconds, c.seconds);
    }
  }
}

// Hand-made series of one figure: noise of +-0.3% around 100, and what is
// planted on it.
TEST(HistoryDetect, FindsStepsNotOutliersOrSmallMoves) {
  const std::vector<double> wobble = {1.000, 1.003, 0.998, 1.002, 0.997, 1.001,
                                      0.999, 1.003, 0.998, 1.000, 1.002, 0.997};
  struct Case {
    const char* what;
    std::size_t length;
    std::vector<std::pair<std::size_t, double>> plant;  // from this record on: factor
    std::vector<std::size_t> single;                    // these records alone: x0.8
    std::vector<std::size_t> changes;                   // first records after
    std::vector<std::size_t> outliers;
  } cases[] = {
      {"flat", 12, {}, {}, {}, {}},
      {"5% down, 4 and 4", 8, {{4, 0.95}}, {}, {4}, {}},
      {"5% up, 4 and 8", 12, {{4, 1.05}}, {}, {4}, {}},
      {"two steps", 12, {{4, 0.9}, {8, 1.0}}, {}, {4, 8}, {}},
      {"1.5% down: below the smallest step", 12, {{6, 0.985}}, {}, {}, {}},
      {"one bad run", 12, {}, {5}, {}, {5}},
      {"bad runs at both ends", 12, {}, {0, 11}, {}, {0, 11}},
      {"two bad runs side by side", 12, {}, {5, 6}, {}, {5, 6}},
      {"a bad run right after a step", 12, {{6, 0.9}}, {6}, {7}, {6}},
      {"two records after: a change", 10, {{8, 0.9}}, {}, {8}, {}},
      {"one record after: an outlier", 10, {{9, 0.9}}, {}, {}, {9}},
      {"two records, one at 60%: a change", 2, {{1, 0.6}}, {}, {1}, {}},
      {"two records 20% apart: within what runs move by", 2, {{1, 0.8}}, {}, {}, {}},
      {"three records, a step after the first", 3, {{1, 0.6}}, {}, {1}, {}},
      {"three records, the middle one off by half", 3, {{1, 0.5}, {2, 1.0}}, {}, {}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> values;
    for (std::size_t i = 0; i < c.length; ++i) {
      double factor = 1.0;
      for (const auto& [from, level] : c.plant) {
        if (i >= from) factor = level;
      }
      for (std::size_t bad : c.single) {
        if (i == bad) factor *= 0.8;
      }
      values.push_back(100.0 * wobble[i] * factor);
    }
    const std::vector<bool> steady(values.size(), true);
    const HistoryFound found = history_detect(values, steady);
    std::vector<std::size_t> changes, outliers;
    for (const HistoryChange& change : found.changes) {
      changes.push_back(change.after);
      EXPECT_LT(change.before, change.after);
    }
    for (const HistoryOutlier& outlier : found.outliers) outliers.push_back(outlier.point);
    EXPECT_EQ(changes, c.changes);
    EXPECT_EQ(outliers, c.outliers);
  }
}

// The ratio is the level after over the level before, with an interval
// that holds it; a change between unsteady records says so.
TEST(HistoryDetect, ChangeCarriesItsRatioAndTheRecordsStability) {
  const std::vector<double> values = {100.0, 100.4, 99.8, 100.2, 92.1, 91.9, 92.3, 92.0};
  std::vector<bool> steady(values.size(), true);
  steady[4] = false;
  const HistoryFound found = history_detect(values, steady, 3, 7);
  ASSERT_EQ(found.changes.size(), 1u);
  const HistoryChange& change = found.changes[0];
  EXPECT_EQ(change.series, 3u);
  EXPECT_EQ(change.column, 7u);
  EXPECT_EQ(change.before, 3u);
  EXPECT_EQ(change.after, 4u);
  ASSERT_TRUE(change.ratio.defined);
  EXPECT_NEAR(change.ratio.ratio, 92.075 / 100.1, 1e-9);
  EXPECT_LT(change.ratio.low, change.ratio.ratio);
  EXPECT_GT(change.ratio.high, change.ratio.ratio);
  EXPECT_GT(change.ratio.low, 0.90);
  EXPECT_LT(change.ratio.high, 0.94);
  EXPECT_FALSE(change.stable);
}

// What the detection promises, over series made by the record generator
// from base4.json: weekly rounds with its noise (most tests within 1%, a
// tail twice as wide, and 3% of tests unstable or disturbed with a mean
// 25-30% off, on every machine). Each row is one run of the generator; a
// step or outlier is planted in one test per machine.
struct SimulationRow {
  const char* plan;  // the generator's PLAN
  long rounds;
  long planted_round;  // the first round after a step, or the outlier's
  double least_found;  // the share of planted steps or outliers that must be found
};

struct SimulationCount {
  std::size_t series = 0;
  std::size_t found = 0;      // planted step found within one record, or outlier listed
  std::size_t false_changes = 0;  // every other change in the series
  std::size_t planted_as_change = 0;  // a planted outlier taken for a change
};

SimulationCount simulate(const SimulationRow& row, const TempDir& dir) {
  const std::string command = std::string("'") + QUORVEX_FLEET_RECORDS +
                              "' --values '" + QUORVEX_SOURCE_DIR +
                              "/tests/compare/fixtures/base4.json' '" + dir.path.string() +
                              "' " + std::to_string(row.rounds) + " 11 " + row.plan;
  SimulationCount count;
  if (test_support::run_shell(command).exit_status != 0) {
    ADD_FAILURE() << command;
    return count;
  }
  // host -> planted test column, kind
  std::map<std::string, std::pair<std::size_t, std::string>> planted;
  {
    std::ifstream list(dir.file("planted.tsv"));
    std::string host, kind, test, round, factor;
    while (std::getline(list, host, '\t') && std::getline(list, kind, '\t') &&
           std::getline(list, test, '\t') && std::getline(list, round, '\t') &&
           std::getline(list, factor)) {
      std::size_t column = fleet_column_count;
      for (std::size_t c = 0; c < record_test_count; ++c) {
        if (test == fleet_column_name(c)) column = c;
      }
      planted[host] = {column, kind};
    }
  }
  struct Series {
    HistoryFigure figures[fleet_column_count];
  };
  std::map<std::string, Series> series;
  std::ifstream values(dir.file("values.tsv"));
  std::string line;
  while (std::getline(values, line)) {
    std::istringstream fields(line);
    std::string host;
    long round = 0;
    fields >> host >> round;
    Series& one = series[host];
    for (HistoryFigure& figure : one.figures) {
      double value = 0.0;
      int steady = 0;
      fields >> value >> steady;
      figure.values.push_back(value);
      figure.steady.push_back(steady != 0);
    }
  }
  const std::size_t at = static_cast<std::size_t>(row.planted_round - 1);
  for (const auto& [host, one] : series) {
    ++count.series;
    const auto& [planted_column, kind] = planted[host];
    // A step in one test moves its group's index by its share: a change
    // there, at the same place, is found too, not false.
    const std::size_t planted_index =
        planted_column < record_test_count
            ? record_test_count + (record_test_shapes[planted_column].is_float ? 1 : 0)
            : fleet_column_count;
    const HistoryFound detected = history_detect_series(one.figures);
    bool found = false;
    for (const HistoryChange& change : detected.changes) {
      const bool near = change.after + 1 >= at && change.after <= at + 1;
      const bool planted_figure = change.column == planted_column ||
                                  (kind == "step" && change.column == planted_index);
      if (kind == "step" && planted_figure && near) {
        found = found || change.column == planted_column;
      } else {
        ++count.false_changes;
        if (kind == "outlier" && planted_figure && near) ++count.planted_as_change;
      }
    }
    if (kind == "outlier") {
      for (const HistoryOutlier& outlier : detected.outliers) {
        found = found || (outlier.column == planted_column && outlier.point == at);
      }
    }
    count.found += found;
  }
  return count;
}

TEST(HistorySimulation, FindsPlantedStepsAndFewFalseChanges) {
  const SimulationRow rows[] = {
      {"step:200:0.95:5", 8, 5, 0.95},    // 5% slower, 4 records each side
      {"step:200:1.05:5", 8, 5, 0.95},    // 5% faster
      {"step:200:0.95:9", 12, 9, 0.95},   // 8 before, 4 after
      {"step:200:0.95:5", 14, 5, 0.95},   // 4 before, 10 after
      {"step:100:0.90:5", 8, 5, 0.95},    // 10% slower
      {"outlier:200:0.85:6", 12, 6, 0.95},  // one bad run of one test
      {"none:600", 12, 1, 0.0},           // noise only
  };
  std::printf("%-20s %6s %7s %6s %13s\n", "planted", "rounds", "series", "found",
              "false changes");
  for (const SimulationRow& row : rows) {
    SCOPED_TRACE(row.plan);
    TempDir dir;
    const SimulationCount count = simulate(row, dir);
    std::printf("%-20s %6ld %7zu %6zu %13zu\n", row.plan, row.rounds, count.series,
                count.found, count.false_changes);
    ASSERT_GT(count.series, 0u);
    EXPECT_GE(static_cast<double>(count.found),
              row.least_found * static_cast<double>(count.series));
    // At most one false change per 100 series, in every row.
    EXPECT_LE(count.false_changes * 100, count.series);
    EXPECT_EQ(count.planted_as_change, 0u);
  }
}

// A record of one machine made from base4.json.
struct Round {
  const char* host;
  const char* machine_id;  // nullptr: none
  const char* start;
  double factor;  // on NUMERIC SORT's mean
  const char* compiler_version = nullptr;  // nullptr: base4's
};

std::string round_record(const Round& round) {
  json record = json::parse(compare_fixtures::text("base4.json"));
  record["machine"]["host"] = round.host ? json(round.host) : json(nullptr);
  record["machine"]["machine_id"] = round.machine_id ? json(round.machine_id) : json(nullptr);
  record["start_time"] = round.start;
  record["tests"][0]["mean"] = record["tests"][0]["mean"].get<double>() * round.factor;
  if (round.compiler_version) record["build"]["compiler_version"] = round.compiler_version;
  return record.dump(1);
}

// Series are cut per machine (id and host) and per build, in time order,
// also when the files come in another order.
TEST(HistoryBuild, SplitsSeriesByMachineAndBuildInTimeOrder) {
  TempDir dir;
  const Round rounds[] = {
      {"a", "id-1", "2026-01-03T00:00:00Z", 1.0},
      {"a", "id-1", "2026-01-01T00:00:00Z", 1.0},
      {"a", "id-1", "2026-01-02T01:00:00+02:00", 1.0},  // before the one at 00:00Z
      {"a", "id-1", "2026-01-04T00:00:00Z", 1.0, "13.1.0"},
      {"a", "id-1", "2026-01-05T00:00:00Z", 1.0},
      {"b", "id-1", "2026-01-01T00:00:00Z", 1.0},  // a clone: same id, its own host
      {nullptr, "id-2", "2026-01-01T00:00:00Z", 1.0},
      {nullptr, nullptr, "2026-01-01T00:00:00Z", 1.0},
      {"a", "id-1", "2026-01-01T00:00:00Z", 1.0},  // r1 again, from another path
  };
  std::vector<std::string> files;
  for (std::size_t i = 0; i < std::size(rounds); ++i) {
    files.push_back(dir.file("r" + std::to_string(i) + ".json"));
    write_file(files.back(), round_record(rounds[i]));
  }
  const HistoryView view = history_build(files);
  EXPECT_EQ(view.machines, 3u);
  EXPECT_EQ(view.records, 7u);
  ASSERT_EQ(view.skipped.size(), 1u);
  EXPECT_NE(view.skipped[0].reason.find("names no machine"), std::string::npos);
  ASSERT_EQ(view.copies.size(), 1u);
  EXPECT_NE(view.copies[0].reason.find("r8.json: the same run as " + files[1]),
            std::string::npos)
      << view.copies[0].reason;
  struct Expected {
    const char* machine;
    std::size_t number;
    std::vector<std::string> files;
  } expected[] = {
      {"a", 1, {"r1", "r2", "r0"}},
      {"a", 2, {"r3"}},
      {"a", 3, {"r4"}},
      {"b", 1, {"r5"}},
      {"id-2", 1, {"r6"}},
  };
  ASSERT_EQ(view.series.size(), std::size(expected));
  for (std::size_t s = 0; s < view.series.size(); ++s) {
    SCOPED_TRACE(s);
    EXPECT_EQ(view.series[s].machine, expected[s].machine);
    EXPECT_EQ(view.series[s].number, expected[s].number);
    std::vector<std::string> labels;
    for (const HistoryPoint& point : view.series[s].points) {
      labels.push_back(record_label(point.path));
    }
    EXPECT_EQ(labels, expected[s].files);
  }
}

// Rounds in subdirectories, one level down only; the text names the
// changed machine and test in its change lines, CSV has a row per change,
// JSON holds the same; skipped records give status 3.
TEST(HistoryCommand, ReadsRoundsAndNamesTheChangedMachine) {
  TempDir dir;
  const char* const hosts[] = {"node1", "node2", "node3"};
  for (int round = 0; round < 8; ++round) {
    const std::string round_dir = dir.file("round" + std::to_string(round));
    std::filesystem::create_directories(round_dir);
    for (const char* host : hosts) {
      char start[32];
      std::snprintf(start, sizeof start, "2026-02-%02dT03:00:00Z", round + 1);
      const double wobble = 1.0 + 0.002 * ((round * 7 + host[4]) % 3 - 1);
      const double factor = std::string(host) == "node2" && round >= 4 ? 0.9 : 1.0;
      write_file(round_dir + "/" + host + ".json",
                 round_record({host, "same-id", start, factor * wobble}));
    }
  }
  // Two levels down: not read.
  std::filesystem::create_directories(dir.file("round0/deeper"));
  write_file(dir.file("round0/deeper/node9.json"),
             round_record({"node9", nullptr, "2026-02-01T03:00:00Z", 1.0}));

  const compare_fixtures::Run text = compare_fixtures::run({"--history", dir.path.string()}, dir);
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out.rfind("History: 3 machines, 3 series, 24 records\n", 0), 0u) << text.out;
  EXPECT_NE(text.out.find("Changes: 1 "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("  node2    NUMERIC SORT  2026-02-04 03:00  2026-02-05 03:00   0.90"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("  node1: 8 records, 2026-02-01 03:00 to 2026-02-08 03:00;"),
            std::string::npos)
      << text.out;

  const compare_fixtures::Run csv =
      compare_fixtures::run({"--history", "--csv", dir.path.string()}, dir);
  EXPECT_EQ(csv.status, 0);
  EXPECT_EQ(csv.out.substr(0, csv.out.find('\n')),
            "machine,test,before,after,ratio,low,high,stable\r");
  EXPECT_NE(csv.out.find("\nnode2,NUMERIC SORT,2026-02-04T03:00:00Z,2026-02-05T03:00:00Z,0.899"),
            std::string::npos)
      << csv.out;

  // A record that cannot be read is named, the rest shown, status 3.
  write_file(dir.file("round7/broken.json"), "{");
  const compare_fixtures::Run json_run =
      compare_fixtures::run({"--history", "--json", dir.path.string()}, dir);
  EXPECT_EQ(json_run.status, fleet_status_skipped);
  EXPECT_NE(json_run.err.find("broken.json"), std::string::npos) << json_run.err;
  const json document = json::parse(json_run.out, nullptr, false);
  ASSERT_FALSE(document.is_discarded()) << json_run.out;
  EXPECT_EQ(document["records"], 24);
  ASSERT_EQ(document["changes"].size(), 1u);
  EXPECT_EQ(document["changes"][0]["name"], "node2");
  EXPECT_EQ(document["changes"][0]["after"]["start_time"], "2026-02-05T03:00:00Z");
  EXPECT_EQ(document["skipped"].size(), 1u);
}

// Two rounds, as a cluster's test gives them: the node that was slowed in
// the first round (every test at 60%) is the only one in the change lines.
TEST(HistoryCommand, TwoRoundsNameTheNodeThatChanged) {
  TempDir dir;
  for (const char* round : {"round1", "round2"}) {
    std::filesystem::create_directories(dir.file(round));
    for (const char* host : {"n1", "n2", "n3"}) {
      json record = json::parse(
          round_record({host, "shared-id", round[5] == '1' ? "2026-03-01T10:00:00Z"
                                                           : "2026-03-01T11:00:00Z",
                        1.0}));
      const bool slowed = std::string(host) == "n2" && round[5] == '1';
      for (json& test : record["tests"]) {
        if (slowed) test["mean"] = test["mean"].get<double>() * 0.6;
      }
      write_file(dir.file(std::string(round) + "/" + host + ".json"), record.dump());
    }
  }
  const compare_fixtures::Run run =
      compare_fixtures::run({"--history", dir.file("round1"), dir.file("round2")}, dir);
  EXPECT_EQ(run.status, 0) << run.err;
  const std::size_t start = run.out.find("Changes: 10 ");
  const std::size_t end = run.out.find("\nSeries: ");
  ASSERT_NE(start, std::string::npos) << run.out;
  ASSERT_NE(end, std::string::npos) << run.out;
  std::istringstream lines(run.out.substr(start, end - start));
  std::string line;
  std::getline(lines, line);  // the heading
  std::getline(lines, line);  // the table's header
  int rows = 0;
  while (std::getline(lines, line) && !line.empty()) {
    ++rows;
    EXPECT_EQ(line.rfind("  n2 ", 0), 0u) << line;
    EXPECT_NE(line.find(" 1.67 "), std::string::npos) << line;
  }
  EXPECT_EQ(rows, 10);
}

TEST(HistoryCommand, RefusesBadOptionsAndUnreadableInput) {
  TempDir dir;
  write_file(dir.file("a.json"), round_record({"a", nullptr, "2026-01-01T00:00:00Z", 1.0}));
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* message;
  } cases[] = {
      {{"--history"}, 1, "--history needs a record or a directory"},
      {{"--history", "--csv", "--json", dir.file("a.json")}, 1, "pick one"},
      {{"--history", "--fleet", dir.file("a.json")}, 1, "pick one"},
      {{"--json", dir.file("a.json"), dir.file("a.json")}, 1, "--json goes with --history"},
      {{"--history", dir.file("none.json")}, 1, "found no record it could read"},
      {{"--history", "--html=" + dir.file("no/such/dir/page.html"), dir.file("a.json")},
       1,
       "cannot write the page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    const compare_fixtures::Run run = compare_fixtures::run(c.arguments, dir);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

// The page draws the step where the change is, between the records around
// it, and keeps to itself (no script, nothing from elsewhere).
TEST(HistoryHtml, DrawsEachChangeAsAStep) {
  TempDir dir;
  std::vector<std::string> files;
  for (int round = 0; round < 8; ++round) {
    char start[32];
    std::snprintf(start, sizeof start, "2026-02-%02dT03:00:00Z", round + 1);
    files.push_back(dir.file("r" + std::to_string(round) + ".json"));
    write_file(files.back(), round_record({"node", nullptr, start, round >= 4 ? 0.9 : 1.0}));
  }
  const HistoryView view = history_build(files);
  ASSERT_EQ(view.changes.size(), 1u);
  const std::string html = history_html(view);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("href="), std::string::npos);
  EXPECT_EQ(html.find("src="), std::string::npos);
  EXPECT_NE(html.find("class=\"step\""), std::string::npos);
  // Flat at 1.00 to halfway between the fourth and fifth records, then at 0.90.
  const double y_before = history_chart_y(1.0);
  const double y_after = history_chart_y(0.9);
  const double riser = history_plot_x + 3.5 / 7.0 * history_plot_width;
  char expected[160];
  std::snprintf(expected, sizeof expected, "d=\"M%.1f %.1f L%.1f %.1f L%.1f %.1f L%.1f %.1f\"",
                static_cast<double>(history_plot_x), y_before, riser, y_before, riser, y_after,
                static_cast<double>(history_plot_x + history_plot_width), y_after);
  EXPECT_NE(html.find(expected), std::string::npos) << expected;
}

}  // namespace
