// The fleet view's model: reading many records one at a time into small
// per-machine summaries, grouping siblings, and judging each machine
// against its group's median.
#include "compare/fleet/fleet.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "compare/common/compare.h"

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

// The distinct runs behind a finished test's kept scores.
std::vector<std::size_t> kept_runs(const TestResult& test) {
  std::vector<std::size_t> runs;
  for (int k = 0; k < confidence_samples; ++k) {
    const int run = test.confidence.kept_runs[k];
    if (run < 0 || static_cast<std::size_t>(run) >= test.confidence.scores.size()) continue;
    const auto index = static_cast<std::size_t>(run);
    if (std::find(runs.begin(), runs.end(), index) == runs.end()) runs.push_back(index);
  }
  return runs;
}

// The test's mean scaled by its kept runs' on-CPU over wall scores (summed,
// so each run weighs by its score as in the mean); empty when a kept run
// has no on-CPU score.
std::optional<double> oncpu_mean(const TestResult& test, const std::vector<std::size_t>& runs) {
  double oncpu = 0.0;
  double wall = 0.0;
  for (std::size_t run : runs) {
    const std::optional<double> score = fleet_run_oncpu_score(test, run);
    if (!score) return std::nullopt;
    oncpu += *score;
    wall += test.confidence.scores[run];
  }
  if (runs.empty() || !(wall > 0.0)) return std::nullopt;
  return test.confidence.mean * oncpu / wall;
}

// Why a figure cannot be judged (see FleetMachine::doubt), or null.
const char* test_doubt(const RowDoubts& doubts, bool has_oncpu) {
  if (doubts.failed_a) return "validation failed";
  if (compare_below_tick_floor(doubts)) return "scores from too few clock ticks";
  if (doubts.unsteady_a && !doubts.disturbed_a) {
    return "speed unstable (stable=false) with no waiting to explain it";
  }
  if (doubts.disturbed_a && !has_oncpu) {
    return "disturbed runs kept, and the record has no on-CPU time to judge by";
  }
  return nullptr;
}

FleetMachine summary_of(const Record& record) {
  FleetMachine machine;
  machine.name = machine_name(record);
  machine.path = record.path;
  const RunResult& result = record.result;
  bool group_steady[2] = {true, true};
  const char* group_doubt[2] = {nullptr, nullptr};
  // log(on-CPU / wall figure) summed per group, to carry the index over.
  double log_oncpu[2] = {0.0, 0.0};
  bool group_oncpu[2] = {true, true};
  double waited = 0.0;
  double walled = 0.0;
  for (std::size_t i = 0; i < result.tests.size() && i < record_test_count; ++i) {
    const TestResult& test = result.tests[i];
    if (!test.finished) continue;
    machine.has[i] = true;
    machine.value[i] = test.confidence.mean;
    const RowDoubts doubts = compare_test_doubts(test, test);
    machine.steady[i] = !doubts.failed_a && !doubts.unsteady_a && !doubts.disturbed_a &&
                        !compare_below_tick_floor(doubts);
    if (!machine.steady[i]) group_steady[test.is_float] = false;
    const std::vector<std::size_t> runs = kept_runs(test);
    const std::optional<double> oncpu = oncpu_mean(test, runs);
    if (oncpu && machine.value[i] > 0.0) {
      machine.has_oncpu[i] = true;
      machine.oncpu[i] = *oncpu;
      log_oncpu[test.is_float] += std::log(*oncpu / machine.value[i]);
    } else {
      group_oncpu[test.is_float] = false;
    }
    machine.doubt[i] = test_doubt(doubts, machine.has_oncpu[i]);
    if (group_doubt[test.is_float] == nullptr) group_doubt[test.is_float] = machine.doubt[i];
    for (std::size_t run : runs) {
      if (run >= test.disturbance.size()) continue;
      const RunDisturbance& figures = test.disturbance[run];
      if (!figures.wait || !(figures.wall > 0.0)) continue;
      waited += *figures.wait;
      walled += figures.wall;
    }
  }
  if (walled > 0.0) machine.waiting = waited / walled;
  const GroupOverall* overall[2] = {&result.integer_overall, &result.float_overall};
  for (int is_float = 0; is_float < 2; ++is_float) {
    const std::size_t column = record_test_count + static_cast<std::size_t>(is_float);
    if (!overall[is_float]->present) continue;
    machine.has[column] = true;
    machine.value[column] = overall[is_float]->index;
    machine.steady[column] = group_steady[is_float];
    machine.doubt[column] = group_doubt[is_float];
    // The index is a geometric mean of its tests, so the on-CPU index is
    // the index times the geometric mean of their on-CPU over wall figures.
    std::size_t tests = 0;
    for (std::size_t i = 0; i < record_test_count; ++i) {
      if (machine.has[i] && record_test_shapes[i].is_float == (is_float == 1)) ++tests;
    }
    if (group_oncpu[is_float] && tests > 0) {
      machine.has_oncpu[column] = true;
      machine.oncpu[column] =
          machine.value[column] * std::exp(log_oncpu[is_float] / static_cast<double>(tests));
    }
  }
  const MachineInfo& info = record.provenance.machine;
  if ((info.machine_id || info.host) && !result.start_time.empty()) {
    machine.identity = info.machine_id.value_or("") + '\n' + info.host.value_or("") + '\n' +
                       result.start_time;
  }
  return machine;
}

// Groups differ in memory by more than fleet_memory_tolerance, which a
// tenth of a GiB shows for any machine of a GiB or more.
std::string memory_text(std::int64_t bytes) {
  if (bytes <= 0) return "unknown";
  char text[64];
  std::snprintf(text, sizeof text, "%.1f GiB",
                static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0));
  return text;
}

// The facts that set groups apart, as (what, value): the program, its
// build and checks, the work-changing settings, and the machine.
std::vector<std::pair<std::string, std::string>> group_facts(const Record& record) {
  const RecordProvenance& p = record.provenance;
  // Built by appending: GCC 12 at -O3 mistakes a literal + a string for an
  // overlapping copy.
  const auto quoted = [](const std::string& text) {
    std::string out(1, '"');
    out += text;
    out += '"';
    return out;
  };
  std::string features(1, '[');
  for (const std::string& feature : p.build.features) {
    if (features.size() > 1) features += ' ';
    features += feature;
  }
  features += ']';
  std::string program = p.version;
  if (!p.revision.empty()) {
    program += ' ';
    program += p.revision;
  }
  std::string training = record.result.training_source;
  if (!record.result.training_sha256.empty()) {
    training += ' ';
    training += record.result.training_sha256.substr(0, 12);
  }
  std::vector<std::pair<std::string, std::string>> facts = {
      {"quorvex", program},
      {"compiler", p.build.compiler + " " + p.build.compiler_version},
      {"build type", p.build.build_type},
      {"compiler flags", quoted(p.build.flags)},
      {"architecture", p.build.architecture},
      {"instruction-set features", features},
      {"assertions", p.build.assertions ? "on" : "off"},
      {"sanitizers", p.build.sanitizers ? "on" : "off"},
      {"CPU", p.machine.cpu_model ? quoted(*p.machine.cpu_model) : "unknown"},
      {"logical CPUs", std::to_string(p.machine.logical_cpus)},
      {"memory", memory_text(p.machine.memory_bytes)},
      {"copies", std::to_string(record.result.copies)},
      {"training set", training},
  };
  for (const SettingValue& setting : record.result.settings) {
    if (setting.changes_work) facts.push_back({"setting " + setting.keyword, setting.value});
  }
  return facts;
}

// Fills each group's set_apart from its first record's facts.
void describe_groups(std::vector<FleetGroup>& groups) {
  std::vector<std::vector<std::pair<std::string, std::string>>> facts;
  for (const FleetGroup& group : groups) facts.push_back(group_facts(group.first));
  const auto value_of = [](const std::vector<std::pair<std::string, std::string>>& list,
                           const std::string& what) -> std::string {
    for (const auto& [name, value] : list)
      if (name == what) return value;
    return "(not set)";
  };
  for (std::size_t g = 0; g < groups.size(); ++g) {
    groups[g].set_apart.clear();
    // A fact that another group holds and this one lacks sets it apart too.
    std::vector<std::string> names;
    for (const auto& list : facts) {
      for (const auto& fact : list)
        if (std::find(names.begin(), names.end(), fact.first) == names.end())
          names.push_back(fact.first);
    }
    for (const std::string& name : names) {
      const std::string own = value_of(facts[g], name);
      bool differs = false;
      for (std::size_t other = 0; other < groups.size() && !differs; ++other)
        differs = other != g && value_of(facts[other], name) != own;
      if (differs) groups[g].set_apart.push_back(name + " " + own);
    }
  }
}

// The group's statistics of one figure over the values given.
FleetStats figure_stats(std::vector<double>& values, bool judged) {
  FleetStats stats;
  stats.count = values.size();
  if (values.empty()) return stats;
  stats.median = compare_median(values);
  for (double& value : values) value = std::fabs(value - stats.median);
  stats.spread = fleet_mad_scale * compare_median(values);
  stats.relative = stats.median > 0.0 ? stats.spread / stats.median : 0.0;
  if (judged && stats.count >= fleet_smallest_group && stats.median > 0.0) {
    stats.threshold = std::max(fleet_slow_floor, fleet_slow_k * stats.relative);
  }
  return stats;
}

// Reads the record at `path` if it is a regular file. A FIFO would block the
// read forever and a device may never end, so the path is opened first
// without waiting (a FIFO without a writer opens at once) and what was
// opened is checked, never the name again: a file swapped for a FIFO
// between a check and the open cannot hang the view. Links are followed,
// as the view always has (a link to a record reads the record); the check
// is of what they lead to.
bool load_regular(const std::string& path, Record& record, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = path + ": cannot be opened: " + std::strerror(errno);
    return false;
  }
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    error = path + ": is not a regular file";
    return false;
  }
  // Reads of a regular file never wait; blocking mode is restored all the
  // same, so the stream reads as it would from fopen.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) {
    error = path + ": cannot be opened: " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  if (!record_read_stream(file, path, record, error)) {
    return false;
  }
  record.path = path;
  record.label = record_label(path);
  return true;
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

std::optional<double> fleet_run_oncpu_score(const TestResult& test, std::size_t run) {
  if (run >= test.confidence.scores.size()) return std::nullopt;
  // A record of schema 5 on keeps each run's on-CPU score, measured over
  // exactly its timed passes: better than one derived from figures sampled
  // around the run.
  if (run < test.oncpu_scores.size() && test.oncpu_scores[run] && *test.oncpu_scores[run] > 0.0) {
    return *test.oncpu_scores[run];
  }
  if (run >= test.disturbance.size()) return std::nullopt;
  const double score = test.confidence.scores[run];
  const RunDisturbance& figures = test.disturbance[run];
  if (figures.cpu && *figures.cpu > 0.0 && figures.wall > 0.0) {
    return score * figures.wall / *figures.cpu;
  }
  if (figures.disturbance && *figures.disturbance >= 0.0 && *figures.disturbance < 1.0) {
    return score / (1.0 - *figures.disturbance);
  }
  return std::nullopt;
}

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
  FleetMachine machine = summary_of(record);
  if (!machine.identity.empty()) {
    const auto [known, added] = view.identities.emplace(machine.identity, view.machines.size());
    if (!added) {
      view.machines[known->second].copies.push_back(record.path);
      return;
    }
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
  machine.group = group;
  view.groups[group].machines.push_back(view.machines.size());
  view.machines.push_back(std::move(machine));
}

void fleet_load(FleetView& view, const std::vector<std::string>& files) {
  for (const std::string& path : files) {
    Record record;
    std::string error;
    if (!load_regular(path, record, error)) {
      view.skipped.push_back({path, error});
      continue;
    }
    fleet_add(view, record);
  }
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
  view.busy.clear();
  view.unjudged.clear();
  describe_groups(view.groups);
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
      group.stats[column] = figure_stats(values, group.judged);
      values.clear();
      for (std::size_t index : group.machines) {
        const FleetMachine& machine = view.machines[index];
        if (machine.has_oncpu[column]) values.push_back(machine.oncpu[column]);
      }
      group.oncpu_stats[column] = figure_stats(values, group.judged);
    }
    for (std::size_t index : group.machines) {
      const FleetMachine& machine = view.machines[index];
      FleetSlow found[3];  // slow, busy, unjudged
      for (std::size_t column = 0; column < fleet_column_count; ++column) {
        const FleetStats& stats = group.stats[column];
        if (!machine.has[column] || stats.threshold <= 0.0) continue;
        const double ratio = machine.value[column] / stats.median;
        if (ratio >= 1.0 - stats.threshold) continue;
        FleetSlow::Figure figure{column, ratio};
        int kind = 0;
        const FleetStats& oncpu = group.oncpu_stats[column];
        if (machine.doubt[column] != nullptr) {
          figure.doubt = machine.doubt[column];
          kind = 2;
        } else if (machine.has_oncpu[column] && oncpu.threshold > 0.0) {
          figure.oncpu_ratio = machine.oncpu[column] / oncpu.median;
          kind = figure.oncpu_ratio >= 1.0 - oncpu.threshold ? 1 : 0;
        } else if (!machine.steady[column]) {
          // Disturbed, with an on-CPU figure but too few siblings with one.
          figure.doubt = "disturbed runs kept, and too few siblings have on-CPU time";
          kind = 2;
        }
        found[kind].machine = index;
        found[kind].figures.push_back(figure);
        found[kind].lowest = std::min(found[kind].lowest, ratio);
      }
      std::vector<FleetSlow>* lists[3] = {&view.slow, &view.busy, &view.unjudged};
      for (int kind = 0; kind < 3; ++kind) {
        if (!found[kind].figures.empty()) lists[kind]->push_back(std::move(found[kind]));
      }
    }
  }
  for (std::vector<FleetSlow>* list : {&view.slow, &view.busy, &view.unjudged}) {
    std::stable_sort(list->begin(), list->end(), [&](const FleetSlow& a, const FleetSlow& b) {
      const std::size_t group_a = view.machines[a.machine].group;
      const std::size_t group_b = view.machines[b.machine].group;
      if (group_a != group_b) return group_a < group_b;
      return a.lowest < b.lowest;
    });
  }
}
