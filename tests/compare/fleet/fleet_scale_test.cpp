// The fleet view over a simulated fleet: 300 records of 6 machine types,
// written by quorvex_fleet_records with planted slow machines. Every machine
// planted above the threshold is found, in the figures it was planted in,
// and no other machine is.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "compare/fleet/fleet.h"
#include "test_support.h"

namespace {

TEST(FleetScale, FindsEveryPlantedSlowMachineAndNoOther) {
  test_support::TempDir dir;
  const std::string command =
      std::string("'") + QUORVEX_FLEET_RECORDS + "' '" + QUORVEX_SOURCE_DIR +
      "/tests/compare/fixtures/base4.json' '" + dir.path.string() + "' 300 6 7";
  ASSERT_EQ(test_support::run_shell(command).exit_status, 0) << command;
  struct Planted {
    std::string kind, test;
  };
  std::map<std::string, Planted> planted;
  std::ifstream list(dir.file("planted.tsv"));
  std::string host, kind, test;
  while (std::getline(list, host, '\t') && std::getline(list, kind, '\t') &&
         std::getline(list, test)) {
    planted[host] = {kind, test};
  }
  ASSERT_EQ(planted.size(), 18u);

  std::vector<FleetSkip> skipped;
  const std::vector<std::string> files = fleet_files({dir.path.string()}, skipped);
  FleetView view;
  fleet_load(view, files);
  fleet_finish(view);
  EXPECT_TRUE(view.skipped.empty());
  ASSERT_EQ(view.machines.size(), 300u);
  ASSERT_EQ(view.groups.size(), 6u);

  // Found per kind, and each found machine's slow figures.
  std::map<std::string, int> found;
  for (const FleetSlow& slow : view.slow) {
    const std::string& name = view.machines[slow.machine].name;
    const auto entry = planted.find(name);
    ASSERT_NE(entry, planted.end()) << name << " is slow but was not planted";
    const Planted& plant = entry->second;
    ++found[plant.kind];
    std::set<std::string> figures;
    for (const FleetSlow::Figure& figure : slow.figures) {
      figures.insert(fleet_column_name(figure.column));
    }
    if (plant.kind == "one_test") {
      EXPECT_TRUE(figures.count(plant.test)) << name << " not slow in " << plant.test;
    } else if (plant.kind == "whole") {
      EXPECT_EQ(figures.size(), fleet_column_count) << name;
    }
  }
  EXPECT_EQ(found["one_test"], 6);
  EXPECT_EQ(found["whole"], 6);
  EXPECT_EQ(found["slight"], 0);
}

}  // namespace
