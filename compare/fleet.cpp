// The fleet view's model: reading many records one at a time into small
// per-machine summaries, grouping siblings, and judging each machine
// against its group's median.
#include "compare/fleet.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "compare/compare.h"

namespace {

bool has_json_suffix(const std::string& name) {
  const std::string suffix = ".json";
  return name.size() > suffix.size() &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Every "*.json" entry directly in `directory`, sorted by name. Entries are
// not followed here: a link loop or an unreadable file is met, and named,
// when the record is read.
bool list_directory(const std::string& directory, std::vector<std::string>& files,
                    std::string& error) {
  DIR* listing = ::opendir(directory.c_str());
  if (listing == nullptr) {
    error = directory + ": cannot be listed: " + std::strerror(errno);
    return false;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (has_json_suffix(name)) names.push_back(name);
  }
  ::closedir(listing);
  std::sort(names.begin(), names.end());
  const std::string prefix = directory.back() == '/' ? directory : directory + '/';
  // Subdirectories are not descended into; one named *.json is skipped as
  // not a regular file when it is read.
  for (const std::string& name : names) files.push_back(prefix + name);
  return true;
}

bool within(double a, double b, double tolerance) {
  if (a == b) return true;
  const double larger = std::max(a, b);
  return larger > 0.0 && std::fabs(a - b) <= tolerance * larger;
}

// The record's name for people: its host, else its file name.
std::string machine_name(const Record& record) {
  const auto& host = record.provenance.machine.host;
  return host ? *host : record.label;
}

bool test_steady(const TestResult& test) {
  const RowDoubts doubts = compare_test_doubts(test, test);
  return !doubts.failed_a && !doubts.unsteady_a && !doubts.disturbed_a &&
         !compare_below_tick_floor(doubts);
}

FleetMachine summary_of(const Record& record) {
  FleetMachine machine;
  machine.name = machine_name(record);
  machine.path = record.path;
  const RunResult& result = record.result;
  bool group_steady[2] = {true, true};
  for (std::size_t i = 0; i < result.tests.size() && i < record_test_count; ++i) {
    const TestResult& test = result.tests[i];
    if (!test.finished) continue;
    machine.has[i] = true;
    machine.value[i] = test.confidence.mean;
    machine.steady[i] = test_steady(test);
    if (!machine.steady[i]) group_steady[test.is_float] = false;
  }
  const GroupOverall* overall[2] = {&result.integer_overall, &result.float_overall};
  for (int is_float = 0; is_float < 2; ++is_float) {
    const std::size_t column = record_test_count + static_cast<std::size_t>(is_float);
    if (!overall[is_float]->present) continue;
    machine.has[column] = true;
    machine.value[column] = overall[is_float]->index;
    machine.steady[column] = group_steady[is_float];
  }
  return machine;
}

const char* status_reason(RunStatus status) {
  switch (status) {
    case RunStatus::aborted: return "the run was aborted";
    case RunStatus::interrupted: return "the run was interrupted";
    case RunStatus::incomplete: return "the run did not finish (status incomplete)";
    case RunStatus::complete: break;
  }
  return "";
}

}  // namespace

const char* fleet_column_name(std::size_t column) {
  if (column < record_test_count) return record_test_shapes[column].name;
  return column == record_test_count ? "INTEGER INDEX" : "FLOATING-POINT INDEX";
}

std::vector<std::string> fleet_files(const std::vector<std::string>& paths,
                                     std::vector<FleetSkip>& skipped) {
  std::vector<std::string> files;
  for (const std::string& path : paths) {
    struct stat status;
    if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      std::string error;
      if (!list_directory(path, files, error)) skipped.push_back({path, error});
    } else {
      // Missing files, loops and the like are named by the reader.
      files.push_back(path);
    }
  }
  return files;
}

bool fleet_siblings(const Record& first, const Record& record) {
  const MachineInfo& a = first.provenance.machine;
  const MachineInfo& b = record.provenance.machine;
  // The cheap machine facts first, so most records of other groups never
  // reach the full check.
  if (a.cpu_model != b.cpu_model || a.logical_cpus != b.logical_cpus ||
      first.result.copies != record.result.copies ||
      !within(static_cast<double>(a.memory_bytes), static_cast<double>(b.memory_bytes),
              fleet_memory_tolerance)) {
    return false;
  }
  const Comparability check = compare_check(first, record, "", "");
  return check.same_work && check.same_machine;
}

FleetMachine fleet_summary(const Record& record) { return summary_of(record); }

std::string fleet_skip_reason(const Record& record) {
  if (record.result.status == RunStatus::complete) return "";
  std::string reason = record.path + ": " + status_reason(record.result.status);
  if (!record.result.message.empty()) reason += ": " + record.result.message;
  return reason;
}

void fleet_add(FleetView& view, const Record& record) {
  const std::string reason = fleet_skip_reason(record);
  if (!reason.empty()) {
    view.skipped.push_back({record.path, reason});
    return;
  }
  std::size_t group = 0;
  while (group < view.groups.size() &&
         !fleet_siblings(view.groups[group].first, record)) {
    ++group;
  }
  if (group == view.groups.size()) {
    view.groups.emplace_back();
    view.groups.back().first = record;
  }
  FleetMachine machine = summary_of(record);
  machine.group = group;
  view.groups[group].machines.push_back(view.machines.size());
  view.machines.push_back(std::move(machine));
}

void fleet_load(FleetView& view, const std::vector<std::string>& files) {
  for (const std::string& path : files) {
    // A FIFO would block the read forever and a device may never end: only
    // regular files are read. A path stat cannot follow (a missing file, a
    // link loop) is named by the reader's own message.
    struct stat status;
    if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
      view.skipped.push_back({path, path + ": is not a regular file"});
      continue;
    }
    Record record;
    std::string error;
    if (!record_load(path, record, error)) {
      view.skipped.push_back({path, error});
      continue;
    }
    fleet_add(view, record);
  }
}

double fleet_median(std::vector<double>& values) {
  if (values.empty()) return 0.0;
  const std::size_t middle = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle),
                   values.end());
  const double upper = values[middle];
  if (values.size() % 2 == 1) return upper;
  const double lower = *std::max_element(
      values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle));
  return (lower + upper) / 2.0;
}

void fleet_finish(FleetView& view) {
  // Two records of one host (a run repeated, a host name reused) stay two
  // machines, each named with its file.
  std::unordered_map<std::string, std::size_t> names;
  for (const FleetMachine& machine : view.machines) ++names[machine.name];
  for (FleetMachine& machine : view.machines) {
    if (names[machine.name] > 1) machine.name += " (" + record_label(machine.path) + ")";
  }
  view.slow.clear();
  std::vector<double> values;
  for (FleetGroup& group : view.groups) {
    group.judged = group.machines.size() >= fleet_smallest_group;
    for (std::size_t column = 0; column < fleet_column_count; ++column) {
      // Every machine with the figure counts toward the median and spread,
      // steady or not: both are robust to the few that are off.
      values.clear();
      for (std::size_t index : group.machines) {
        const FleetMachine& machine = view.machines[index];
        if (machine.has[column]) values.push_back(machine.value[column]);
      }
      FleetStats& stats = group.stats[column];
      stats = FleetStats{};
      stats.count = values.size();
      if (values.empty()) continue;
      stats.median = fleet_median(values);
      for (double& value : values) value = std::fabs(value - stats.median);
      stats.spread = fleet_mad_scale * fleet_median(values);
      stats.relative = stats.median > 0.0 ? stats.spread / stats.median : 0.0;
      if (group.judged && stats.count >= fleet_smallest_group && stats.median > 0.0) {
        stats.threshold = std::max(fleet_slow_floor, fleet_slow_k * stats.relative);
      }
    }
    for (std::size_t index : group.machines) {
      const FleetMachine& machine = view.machines[index];
      FleetSlow slow;
      slow.machine = index;
      for (std::size_t column = 0; column < fleet_column_count; ++column) {
        const FleetStats& stats = group.stats[column];
        if (!machine.has[column] || !machine.steady[column] || stats.threshold <= 0.0) {
          continue;
        }
        const double ratio = machine.value[column] / stats.median;
        if (ratio < 1.0 - stats.threshold) {
          slow.figures.push_back({column, ratio});
          slow.lowest = std::min(slow.lowest, ratio);
        }
      }
      if (!slow.figures.empty()) view.slow.push_back(std::move(slow));
    }
  }
  std::stable_sort(view.slow.begin(), view.slow.end(),
                   [&](const FleetSlow& a, const FleetSlow& b) {
                     const std::size_t group_a = view.machines[a.machine].group;
                     const std::size_t group_b = view.machines[b.machine].group;
                     if (group_a != group_b) return group_a < group_b;
                     return a.lowest < b.lowest;
                   });
}
