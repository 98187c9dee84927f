// The HTML report in a real browser: headless Chromium renders it to a PNG,
// which must not be blank and whose chart bars and error bars must end
// where the records' numbers put them. Skipped where no Chromium exists.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "compare/common/compare.h"
#include "compare/fleet/fleet_render.h"
#include "compare/fleet/history_render.h"
#include "compare/common/render.h"
#include "compare_fixtures.h"
#include "test_support.h"

namespace {

std::string find_program(const std::vector<std::string>& names) {
  const char* path = std::getenv("PATH");
  std::stringstream directories(path != nullptr ? path : "");
  std::string directory;
  while (std::getline(directories, directory, ':')) {
    for (const std::string& name : names) {
      const std::string candidate = directory + "/" + name;
      if (!directory.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
  }
  return "";
}


struct Rgb {
  int r = -1, g = -1, b = -1;
};

Rgb parse_rgb(const std::string& hex) {
  Rgb colour;
  if (hex.size() != 6) return colour;
  const long value = std::strtol(hex.c_str(), nullptr, 16);
  colour.r = static_cast<int>(value >> 16) & 0xFF;
  colour.g = static_cast<int>(value >> 8) & 0xFF;
  colour.b = static_cast<int>(value) & 0xFF;
  return colour;
}

// Equal within what colour conversion may shift.
bool near(const Rgb& a, const Rgb& b) {
  return a.r >= 0 && b.r >= 0 && std::abs(a.r - b.r) <= 3 && std::abs(a.g - b.g) <= 3 &&
         std::abs(a.b - b.b) <= 3;
}

// A pixel to check, relative to the top-left pixel of the chart's first bar.
struct Probe {
  int dx, dy;
  Rgb colour;
  bool same;  // the pixel must have this colour (or must not)
  std::string what;
};

// Facts png_probe.py prints about a screenshot: "size", "ink", "found", ...
std::map<std::string, std::string> probe_facts(const std::string& python,
                                               const std::string& screenshot,
                                               const std::string& colour) {
  std::istringstream lines(test_support::command_output(
      "'" + python + "' '" QUORVEX_SOURCE_DIR "/tests/compare/png_probe.py' '" +
      screenshot + "' " + colour));
  std::map<std::string, std::string> facts;
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t space = line.find(' ');
    if (space != std::string::npos) facts[line.substr(0, space)] = line.substr(space + 1);
  }
  return facts;
}

// Renders `report` at `width` CSS pixels into `screenshot`.
void screenshot_page(const std::string& chromium, const test_support::TempDir& dir,
                     const std::string& report, int width, const std::string& screenshot) {
  std::filesystem::remove(screenshot);
  const std::string command =
      "timeout 120 '" + chromium +
      "' --headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
      "--disable-background-networking --disable-component-update --disable-sync "
      "--hide-scrollbars --force-device-scale-factor=1 --force-color-profile=srgb "
      "--user-data-dir='" +
      dir.file("profile") + "' --window-size=" + std::to_string(width) +
      ",2600 --screenshot='" + screenshot + "' 'file://" + report + "' >/dev/null 2>&1";
  ASSERT_EQ(test_support::run_shell(command).exit_status, 0) << command;
}

// At a desktop and a phone width the verdict column stays in view (its
// cells' slower tint is on screen) and the B/A chart shows the slower mark.
void expect_slower_in_view(const std::string& chromium, const std::string& python,
                           const test_support::TempDir& dir, const std::string& report,
                           const std::string& name) {
  const std::string slower_tint = "fbe3e1";  // .v-slower's background
  const std::string slower_mark =
      std::string(verdict_colours[static_cast<int>(Verdict::slower)]).substr(1);
  for (const int width : {1280, 400}) {
    SCOPED_TRACE(width);
    const std::string screenshot =
        QUORVEX_TEST_BINARY_DIR "/" + name + "_" + std::to_string(width) + ".png";
    screenshot_page(chromium, dir, report, width, screenshot);
    std::map<std::string, std::string> tint = probe_facts(python, screenshot, slower_tint);
    EXPECT_NE(tint["found"], "none") << "no verdict cell in view";
    EXPECT_NE(tint["found"], "") << "the screenshot was not read";
    std::map<std::string, std::string> mark = probe_facts(python, screenshot, slower_mark);
    EXPECT_NE(mark["found"], "none") << "no slower mark in the chart";
  }
}

// Two records: base against o0 is slower throughout.
TEST(CompareBrowser, PairPageKeepsVerdictsInViewAtEveryWidth) {
  const std::string chromium =
      find_program({"chromium", "chromium-headless-shell", "chromium-browser"});
  if (chromium.empty())
    GTEST_SKIP() << "no Chromium on PATH: the browser test is skipped";
  const std::string python = find_program({"python3"});
  if (python.empty())
    GTEST_SKIP() << "no python3 on PATH to read the screenshot: skipped";
  test_support::TempDir dir;
  const std::string report = QUORVEX_TEST_BINARY_DIR "/compare_pair.html";
  ASSERT_EQ(compare_fixtures::run({"--html=" + report, compare_fixtures::path("base.json"),
                                   compare_fixtures::path("o0.json")},
                                  dir)
                .status,
            0);
  expect_slower_in_view(chromium, python, dir, report, "compare_pair");
}

// A paired comparison's page, B 3% slower than A on the stand-in worker:
// each test's ratio with its interval in the same chart.
TEST(CompareBrowser, PairedRunPageShowsEachTestsRatio) {
  const std::string chromium =
      find_program({"chromium", "chromium-headless-shell", "chromium-browser"});
  if (chromium.empty())
    GTEST_SKIP() << "no Chromium on PATH: the browser test is skipped";
  const std::string python = find_program({"python3"});
  if (python.empty())
    GTEST_SKIP() << "no python3 on PATH to read the screenshot: skipped";
  test_support::TempDir dir;
  const std::string worker = QUORVEX_SOURCE_DIR "/tests/compare/fake_worker.py";
  test_support::write_file(dir.file("b.sh"),
                           "#!/bin/sh\nexport QUORVEX_TEST_WORKER_SCORE_SCALE=0.97\nexec '" +
                               worker + "' \"$@\"\n");
  std::filesystem::permissions(dir.file("b.sh"), std::filesystem::perms::owner_all);
  const std::string report = QUORVEX_TEST_BINARY_DIR "/compare_paired.html";
  const compare_fixtures::Run run =
      compare_fixtures::run({"--run", worker, dir.file("b.sh"), "--html=" + report}, dir);
  ASSERT_EQ(run.status, 0) << run.err;
  expect_slower_in_view(chromium, python, dir, report, "compare_paired");
}

TEST(CompareBrowser, ChartBarsAreWhereTheNumbersSay) {
  const std::string chromium =
      find_program({"chromium", "chromium-headless-shell", "chromium-browser"});
  if (chromium.empty())
    GTEST_SKIP() << "no Chromium on PATH: the browser test is skipped";
  const std::string python = find_program({"python3"});
  if (python.empty())
    GTEST_SKIP() << "no python3 on PATH to read the screenshot: skipped";

  // A record with wide intervals makes the error bars long enough to find.
  const std::vector<std::string> names = {"base.json", "wide.json", "three_tests.json"};
  const std::string report = QUORVEX_TEST_BINARY_DIR "/compare_report.html";
  const std::string screenshot = QUORVEX_TEST_BINARY_DIR "/compare_report.png";
  test_support::TempDir dir;
  std::vector<std::string> arguments{"--html=" + report};
  std::vector<Record> records;
  for (const std::string& name : names) {
    arguments.push_back(compare_fixtures::path(name));
    records.push_back(compare_fixtures::load(name));
  }
  ASSERT_EQ(compare_fixtures::run(arguments, dir).status, 0);

  // The chart as the program lays it out: records in the fleet table's order.
  std::vector<const Record*> shown;
  std::vector<std::string> labels;
  for (std::size_t position : compare_index_table(records).order) {
    shown.push_back(&records[position]);
    labels.push_back(records[position].label);
  }
  const Chart chart = chart_layout(shown, labels);
  ASSERT_FALSE(chart.panels.empty());

  // 620 CSS pixels leave the 480-unit chart at full size, one unit a pixel.
  std::filesystem::remove(screenshot);
  const std::string window = "620," + std::to_string(chart.height + 1800);
  const std::string command =
      "timeout 120 '" + chromium +
      "' --headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
      "--disable-background-networking --disable-component-update --disable-sync "
      "--hide-scrollbars --force-device-scale-factor=1 --force-color-profile=srgb "
      "--user-data-dir='" +
      dir.file("profile") + "' --window-size=" + window + " --screenshot='" + screenshot +
      "' 'file://" + report + "' >/dev/null 2>&1";
  ASSERT_EQ(test_support::run_shell(command).exit_status, 0) << command;
  ASSERT_TRUE(std::filesystem::exists(screenshot));

  // Each bar: filled from its start to index * scale, empty just past that;
  // its error bar dark from (index - h) * scale to (index + h) * scale.
  const Rgb dark = parse_rgb(std::string(chart_error_colour).substr(1));
  std::vector<Probe> probes;
  const int first_y = chart.panels[0].bars[0].y;
  for (const ChartPanel& panel : chart.panels) {
    const double scale = chart_plot_width / panel.axis_max;
    for (const ChartBar& bar : panel.bars) {
      const Record& record =
          **std::find_if(shown.begin(), shown.end(),
                         [&](const Record* r) { return r->label == bar.label; });
      const TestResult& test = *record_find_test(record, panel.test);
      const std::string where = panel.test + " / " + bar.label;
      const Rgb fill = parse_rgb(std::string(chart_colours[bar.colour]).substr(1));
      const int top = bar.y - first_y;
      const int error_row = top + chart_bar_height / 2 - chart_error_thickness / 2;
      const double end = test.index * scale;
      const double half = test.confidence.half_width / test.baseline_rate;
      const double low = (test.index - half) * scale;
      const double high = (test.index + half) * scale;
      probes.push_back({-2, top + 1, fill, false, where + ": before the bar"});
      probes.push_back({1, top + 1, fill, true, where + ": bar start"});
      probes.push_back({static_cast<int>(std::floor(end)) - 2, top + 1, fill, true,
                        where + ": bar end"});
      probes.push_back({static_cast<int>(std::ceil(end)) + 2, top + 1, fill, false,
                        where + ": past the bar end"});
      if (low >= 6.0) {
        probes.push_back({static_cast<int>(std::floor(low)) - 3, error_row, fill, true,
                          where + ": left of the error bar"});
      }
      if (high - low >= 8.0) {
        probes.push_back({static_cast<int>(std::ceil(low)) + 2, error_row, dark, true,
                          where + ": error bar low end"});
        probes.push_back({static_cast<int>(std::floor(high)) - 2, error_row, dark, true,
                          where + ": error bar high end"});
        probes.push_back({static_cast<int>(std::ceil(high)) + 2, error_row, dark, false,
                          where + ": past the error bar"});
      }
    }
  }
  std::string probe_command =
      "'" + python + "' '" QUORVEX_SOURCE_DIR "/tests/compare/png_probe.py' '" +
      screenshot + "' " +
      std::string(chart_colours[chart.panels[0].bars[0].colour]).substr(1);
  for (const Probe& probe : probes) {
    // Appended piece by piece: GCC 12 warns wrongly on " " + s + "," + t.
    probe_command += ' ';
    probe_command += std::to_string(probe.dx);
    probe_command += ',';
    probe_command += std::to_string(probe.dy);
  }
  std::istringstream lines(test_support::command_output(probe_command));
  std::map<std::string, std::string> facts;
  std::vector<std::string> colours;
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    const std::string key = line.substr(0, space);
    if (key.find(',') != std::string::npos) {
      colours.push_back(line.substr(space + 1));
    } else {
      facts[key] = line.substr(space + 1);
    }
  }
  ASSERT_TRUE(facts.count("size") && facts.count("ink") && facts.count("colours"))
      << probe_command;
  std::istringstream size(facts["size"]);
  long width = 0;
  long height = 0;
  size >> width >> height;
  // Not blank: text, tables and bars put ink on a fair share of the page.
  EXPECT_GT(std::stol(facts["ink"]), width * height / 50);
  EXPECT_GT(std::stol(facts["colours"]), 16);
  ASSERT_NE(facts["found"], "none") << "no pixel of the first bar's colour";
  ASSERT_EQ(colours.size(), probes.size());
  for (std::size_t i = 0; i < probes.size(); ++i) {
    const Rgb seen = parse_rgb(colours[i]);
    EXPECT_EQ(near(seen, probes[i].colour), probes[i].same)
        << probes[i].what << " at " << probes[i].dx << "," << probes[i].dy << ": "
        << colours[i];
  }
}

}  // namespace

namespace {

// The fleet page: five machines at the median and one at 0.80 in NUMERIC
// SORT. The slow dot is drawn in its colour, and the siblings' dots sit
// where ratio 1.00 puts them on the same row, with nothing between.
TEST(CompareBrowser, FleetStripChartMarksTheSlowMachineWhereItsRatioIs) {
  const std::string chromium =
      find_program({"chromium", "chromium-headless-shell", "chromium-browser"});
  if (chromium.empty())
    GTEST_SKIP() << "no Chromium on PATH: the browser test is skipped";
  const std::string python = find_program({"python3"});
  if (python.empty())
    GTEST_SKIP() << "no python3 on PATH to read the screenshot: skipped";
  test_support::TempDir dir;
  for (const char* host : {"n1", "n2", "n3", "n4", "n5", "slow"}) {
    nlohmann::json record = nlohmann::json::parse(compare_fixtures::text("base4.json"));
    record["machine"]["host"] = host;
    if (std::string(host) == "slow") {
      record["tests"][0]["mean"] = record["tests"][0]["mean"].get<double>() * 0.8;
    }
    test_support::write_file(dir.file(std::string(host) + ".json"), record.dump());
  }
  const std::string report = QUORVEX_TEST_BINARY_DIR "/compare_fleet.html";
  const std::string screenshot = QUORVEX_TEST_BINARY_DIR "/compare_fleet.png";
  ASSERT_EQ(compare_fixtures::run({"--fleet", "--html=" + report, dir.path.string()}, dir)
                .status,
            0);
  std::filesystem::remove(screenshot);
  const std::string command =
      "timeout 120 '" + chromium +
      "' --headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
      "--disable-background-networking --disable-component-update --disable-sync "
      "--hide-scrollbars --force-device-scale-factor=1 --force-color-profile=srgb "
      "--user-data-dir='" +
      dir.file("profile") + "' --window-size=1280,1600 --screenshot='" + screenshot +
      "' 'file://" + report + "' >/dev/null 2>&1";
  ASSERT_EQ(test_support::run_shell(command).exit_status, 0) << command;
  // The first pixel of the slow dot's colour is near its top; its centre is
  // 4 pixels lower (radius 5).
  const int to_median =
      static_cast<int>(std::lround(fleet_chart_x(1.0) - fleet_chart_x(0.8)));
  const int to_gap = static_cast<int>(std::lround(fleet_chart_x(0.92) - fleet_chart_x(0.8)));
  std::map<std::string, std::string> facts = probe_facts(
      python, screenshot,
      std::string(fleet_slow_colour).substr(1) + " " + std::to_string(to_median) + ",4 " +
          std::to_string(to_gap) + ",4");
  ASSERT_NE(facts["found"], "none") << "no slow dot on the page";
  ASSERT_NE(facts["found"], "") << "the screenshot was not read";
  EXPECT_EQ(facts[std::to_string(to_median) + ",4"],
            std::string(fleet_dot_colour).substr(1))
      << "no sibling dot at the median";
  EXPECT_EQ(facts[std::to_string(to_gap) + ",4"], "ffffff") << "a dot where none belongs";

  // At a phone's width the page keeps to the window: its tables, wider than
  // that, scroll in boxes of their own whose edges lie inside it, so the
  // first table's grey header row stops short of the window's right edge.
  const int narrow = 400;
  const std::string phone = QUORVEX_TEST_BINARY_DIR "/compare_fleet_400.png";
  screenshot_page(chromium, dir, report, narrow, phone);
  // th's background, 30 pixels in a row: a header, not a letter's edge.
  const std::string header_grey = "f4f4f4x30";
  facts = probe_facts(python, phone, header_grey);
  ASSERT_NE(facts["found"], "none") << "no table header at " << narrow << " px";
  const int header_x = std::atoi(facts["found"].c_str());
  const std::string window_edge = std::to_string(narrow - 3 - header_x) + ",0";
  facts = probe_facts(python, phone, header_grey + " " + window_edge);
  EXPECT_EQ(facts[window_edge], "ffffff") << "a table runs to the window's edge";
}

}  // namespace

namespace {

// The history page: one machine over eight records, NUMERIC SORT 10% slower
// from the fifth on. At a desktop width the step is drawn flat at 1.00, then
// 50 pixels lower (0.90) after the riser halfway along. At a phone width
// the chart keeps its size (it scrolls sideways), so the same pixels hold
// as far as the screen reaches: the level before is on screen.
TEST(CompareBrowser, HistoryChartDrawsTheStepWhereTheChangeIs) {
  const std::string chromium =
      find_program({"chromium", "chromium-headless-shell", "chromium-browser"});
  if (chromium.empty())
    GTEST_SKIP() << "no Chromium on PATH: the browser test is skipped";
  const std::string python = find_program({"python3"});
  if (python.empty())
    GTEST_SKIP() << "no python3 on PATH to read the screenshot: skipped";
  test_support::TempDir dir;
  for (int round = 0; round < 8; ++round) {
    nlohmann::json record = nlohmann::json::parse(compare_fixtures::text("base4.json"));
    char start[32];
    std::snprintf(start, sizeof start, "2026-02-%02dT03:00:00Z", round + 1);
    record["start_time"] = start;
    if (round >= 4) {
      record["tests"][0]["mean"] = record["tests"][0]["mean"].get<double>() * 0.9;
    }
    test_support::write_file(dir.file("r" + std::to_string(round) + ".json"), record.dump());
  }
  const std::string report = QUORVEX_TEST_BINARY_DIR "/compare_history.html";
  ASSERT_EQ(compare_fixtures::run({"--history", "--html=" + report, dir.path.string()}, dir)
                .status,
            0);
  const std::string step = std::string(history_step_colour).substr(1);
  const int drop = static_cast<int>(std::lround(history_chart_y(0.9) - history_chart_y(1.0)));
  const int riser = history_plot_width / 2;
  for (const int width : {1280, 400}) {
    SCOPED_TRACE(width);
    const std::string screenshot =
        QUORVEX_TEST_BINARY_DIR "/compare_history_" + std::to_string(width) + ".png";
    screenshot_page(chromium, dir, report, width, screenshot);
    const std::string before = std::to_string(riser - 20) + ",0";
    const std::string after = std::to_string(riser + 20) + "," + std::to_string(drop);
    const std::string left_behind = std::to_string(riser + 20) + ",0";
    std::map<std::string, std::string> facts =
        probe_facts(python, screenshot, step + " " + before + " " + after + " " + left_behind);
    ASSERT_NE(facts["found"], "none") << "no step on the page";
    ASSERT_NE(facts["found"], "") << "the screenshot was not read";
    EXPECT_EQ(facts[before], step) << "the level before is not at 1.00";
    if (width < 800) continue;  // the rest of the chart is beyond the screen's edge
    EXPECT_EQ(facts[after], step) << "the level after is not at 0.90";
    EXPECT_NE(facts[left_behind], step) << "the level before goes on past the change";
  }
}

}  // namespace
