// The history view's model: records read one at a time into small points,
// sorted into per-machine series, and each figure's changes and outliers.
#include "compare/history.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace {

bool is_directory(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The directories directly inside `directory`, by name; false when it
// cannot be listed (fleet_files names that).
std::vector<std::string> subdirectories(const std::string& directory) {
  std::vector<std::string> found;
  DIR* listing = ::opendir(directory.c_str());
  if (listing == nullptr) return found;
  const std::string prefix = directory.back() == '/' ? directory : directory + '/';
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // A "*.json" directory is left to the fleet's listing, which names it
    // as not a regular file.
    if (is_directory(prefix + name)) found.push_back(prefix + name);
  }
  ::closedir(listing);
  std::sort(found.begin(), found.end());
  return found;
}

int digits(const std::string& text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian calendar).
std::int64_t days_from_civil(std::int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

double median_of(std::vector<double>& values) { return fleet_median(values); }

// The median of values[first, last) (copied).
double range_median(const std::vector<double>& values, std::size_t first,
                    std::size_t last, std::vector<double>& scratch) {
  scratch.assign(values.begin() + static_cast<std::ptrdiff_t>(first),
                 values.begin() + static_cast<std::ptrdiff_t>(last));
  return median_of(scratch);
}

double noise_sigma(const std::vector<double>& logs) {
  if (logs.size() < 3) return history_noise_floor;
  std::vector<double> differences;
  differences.reserve(logs.size() - 1);
  for (std::size_t i = 1; i < logs.size(); ++i) {
    differences.push_back(std::fabs(logs[i] - logs[i - 1]));
  }
  const double sigma = fleet_mad_scale * median_of(differences) / std::sqrt(2.0);
  return std::max(sigma, history_noise_floor);
}

struct Split {
  bool found = false;
  std::size_t at = 0;  // the first index of the right side
  double score = 0.0;
};

// The best split of logs[first, last) by the difference of the two sides'
// means in sigmas; `sums` holds prefix sums of logs. Means, not medians:
// the outliers are already out, and a side that holds a few records of the
// other level pulls its mean but hardly its median, so only means peak at
// the right record instead of smearing over its neighbours.
Split best_split(const std::vector<double>& sums, std::size_t first, std::size_t last,
                 double sigma) {
  Split best;
  if (last - first < 2 * history_min_side) return best;
  const double min_step = std::log1p(history_min_step);
  for (std::size_t at = first + history_min_side; at + history_min_side <= last; ++at) {
    const double left_count = static_cast<double>(at - first);
    const double right_count = static_cast<double>(last - at);
    const double left = (sums[at] - sums[first]) / left_count;
    const double right = (sums[last] - sums[at]) / right_count;
    const double step = std::fabs(right - left);
    if (step < min_step) continue;
    const double score = step / (sigma * std::sqrt(1.0 / left_count + 1.0 / right_count));
    if (score >= history_z && score > best.score) best = {true, at, score};
  }
  return best;
}

void segment(const std::vector<double>& sums, std::size_t first, std::size_t last,
             double sigma, std::vector<std::size_t>& cuts) {
  const Split split = best_split(sums, first, last, sigma);
  if (!split.found) return;
  segment(sums, first, split.at, sigma, cuts);
  cuts.push_back(split.at);
  segment(sums, split.at, last, sigma, cuts);
}

}  // namespace

std::vector<std::string> history_files(const std::vector<std::string>& paths,
                                       std::vector<FleetSkip>& skipped) {
  std::vector<std::string> expanded;
  for (const std::string& path : paths) {
    expanded.push_back(path);
    // One level down only: a round per subdirectory, not a whole tree.
    if (is_directory(path)) {
      for (const std::string& inner : subdirectories(path)) expanded.push_back(inner);
    }
  }
  return fleet_files(expanded, skipped);
}

bool history_parse_time(const std::string& text, std::int64_t& seconds) {
  // The reader has checked the form already; this check keeps the
  // function whole for any text.
  const char* const shape = "dddd-dd-ddTdd:dd:dd";
  const bool zulu = text.size() == 20 && text[19] == 'Z';
  if (!zulu && !(text.size() == 25 && (text[19] == '+' || text[19] == '-'))) return false;
  const std::string full = std::string(shape) + (zulu ? "Z" : "+dd:dd");
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == 19) continue;
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (full[i] == 'd' ? !digit : text[i] != full[i]) return false;
  }
  const int month = digits(text, 5, 2);
  const int day = digits(text, 8, 2);
  const int hour = digits(text, 11, 2);
  const int minute = digits(text, 14, 2);
  const int second = digits(text, 17, 2);
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
      second > 60) {
    return false;
  }
  std::int64_t offset = 0;
  if (text[19] != 'Z') {
    offset = digits(text, 20, 2) * 3600 + digits(text, 23, 2) * 60;
    if (text[19] == '-') offset = -offset;
  }
  seconds = days_from_civil(digits(text, 0, 4), month, day) * 86400 + hour * 3600 +
            minute * 60 + second - offset;
  return true;
}

HistoryFound history_detect(const std::vector<double>& values,
                            const std::vector<bool>& steady, std::size_t series,
                            std::size_t column) {
  HistoryFound found;
  const std::size_t n = values.size();
  std::vector<double> logs(n);
  for (std::size_t i = 0; i < n; ++i) logs[i] = std::log(std::max(values[i], 1e-300));
  const double sigma = noise_sigma(logs);
  const double limit = std::max(std::log1p(history_min_step), history_z * sigma);

  // Outliers: far from both neighbourhoods, the same way.
  std::vector<double> scratch;
  std::vector<std::size_t> kept;  // indexes of the records that are not outliers
  kept.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t before = std::min(i, history_window);
    const std::size_t after = std::min(n - 1 - i, history_window);
    double deviation[2] = {0.0, 0.0};
    std::size_t sides = 0;
    if (before > 0) deviation[sides++] = logs[i] - range_median(logs, i - before, i, scratch);
    if (after > 0) {
      deviation[sides++] = logs[i] - range_median(logs, i + 1, i + 1 + after, scratch);
    }
    bool outlier = sides > 0 && n >= 3;
    for (std::size_t s = 0; s < sides; ++s) {
      outlier = outlier && std::fabs(deviation[s]) > limit &&
                (deviation[s] > 0.0) == (deviation[0] > 0.0);
    }
    if (outlier) {
      // The ratio to the nearer side's median (the smaller deviation).
      double nearest = deviation[0];
      if (sides == 2 && std::fabs(deviation[1]) < std::fabs(nearest)) nearest = deviation[1];
      found.outliers.push_back({series, column, i, std::exp(nearest), steady[i]});
    } else {
      kept.push_back(i);
    }
  }

  std::vector<double> sums(kept.size() + 1, 0.0);
  for (std::size_t k = 0; k < kept.size(); ++k) sums[k + 1] = sums[k] + logs[kept[k]];
  std::vector<std::size_t> cuts;
  segment(sums, 0, kept.size(), sigma, cuts);
  // Each change's ratio and interval from the levels on either side, up to
  // the neighbouring changes, as two runs' scores would be compared.
  for (std::size_t c = 0; c < cuts.size(); ++c) {
    const std::size_t from = c == 0 ? 0 : cuts[c - 1];
    const std::size_t to = c + 1 == cuts.size() ? kept.size() : cuts[c + 1];
    std::vector<double> left, right;
    double sum_left = 0.0, sum_right = 0.0;
    for (std::size_t k = from; k < cuts[c]; ++k) {
      left.push_back(values[kept[k]]);
      sum_left += values[kept[k]];
    }
    for (std::size_t k = cuts[c]; k < to; ++k) {
      right.push_back(values[kept[k]]);
      sum_right += values[kept[k]];
    }
    HistoryChange change;
    change.series = series;
    change.column = column;
    change.before = kept[cuts[c] - 1];
    change.after = kept[cuts[c]];
    change.ratio = compare_scores(left, sum_left / static_cast<double>(left.size()), right,
                                  sum_right / static_cast<double>(right.size()));
    change.level_before = sum_left / static_cast<double>(left.size());
    change.level_after = sum_right / static_cast<double>(right.size());
    change.stable = steady[change.before] && steady[change.after];
    found.changes.push_back(change);
  }
  return found;
}

HistoryView history_build(const std::vector<std::string>& files) {
  HistoryView view;
  // Per machine: the distinct kinds of record (build and work) seen so far,
  // and its points with the kind of each.
  struct Machine {
    std::string name;
    std::vector<Record> kinds;
    std::vector<std::pair<HistoryPoint, std::size_t>> points;
  };
  std::vector<Machine> machines;
  std::unordered_map<std::string, std::size_t> by_key;
  for (const std::string& path : files) {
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
    const std::string reason = fleet_skip_reason(record);
    if (!reason.empty()) {
      view.skipped.push_back({path, reason});
      continue;
    }
    const MachineInfo& info = record.provenance.machine;
    if (!info.host && !info.machine_id) {
      view.skipped.push_back(
          {path, path + ": names no machine (neither a host name nor a machine id)"});
      continue;
    }
    HistoryPoint point;
    if (!history_parse_time(record.result.start_time, point.time)) {
      view.skipped.push_back({path, path + ": start_time is not a time"});
      continue;
    }
    // The machine is its id and its host name together: system images
    // cloned without a new id, and nodes in containers or namespaces of one
    // host, share /etc/machine-id but not the host name.
    const std::string key = (info.machine_id ? *info.machine_id : "") + '\n' +
                            (info.host ? *info.host : "");
    auto entry = by_key.find(key);
    if (entry == by_key.end()) {
      entry = by_key.emplace(key, machines.size()).first;
      machines.push_back({info.host ? *info.host : *info.machine_id, {}, {}});
    }
    Machine& machine = machines[entry->second];
    std::size_t kind = 0;
    while (kind < machine.kinds.size() && !fleet_siblings(machine.kinds[kind], record)) {
      ++kind;
    }
    const FleetMachine summary = fleet_summary(record);
    point.path = path;
    point.start_time = record.result.start_time;
    std::copy(std::begin(summary.value), std::end(summary.value), point.value);
    std::copy(std::begin(summary.has), std::end(summary.has), point.has);
    std::copy(std::begin(summary.steady), std::end(summary.steady), point.steady);
    if (kind == machine.kinds.size()) machine.kinds.push_back(std::move(record));
    machine.points.emplace_back(std::move(point), kind);
    ++view.records;
  }

  // Two machines of one host name (different ids) are told apart by id.
  std::unordered_map<std::string, std::size_t> names;
  for (const Machine& machine : machines) ++names[machine.name];
  for (Machine& machine : machines) {
    const auto& id = machine.kinds.front().provenance.machine.machine_id;
    if (names[machine.name] > 1 && id && *id != machine.name) {
      machine.name += " (id " + id->substr(0, 8) + ")";
    }
  }
  std::sort(machines.begin(), machines.end(),
            [](const Machine& a, const Machine& b) { return a.name < b.name; });
  view.machines = machines.size();

  for (Machine& machine : machines) {
    std::stable_sort(machine.points.begin(), machine.points.end(),
                     [](const auto& a, const auto& b) {
                       if (a.first.time != b.first.time) return a.first.time < b.first.time;
                       return a.first.path < b.first.path;
                     });
    // A change of build or work starts a new series, also when it goes
    // back to an earlier one: levels of different builds are not compared.
    std::size_t number = 0;
    for (std::size_t i = 0; i < machine.points.size(); ++i) {
      const std::size_t kind = machine.points[i].second;
      if (i == 0 || kind != machine.points[i - 1].second) {
        HistorySeries series;
        series.machine = machine.name;
        series.number = ++number;
        series.first = machine.kinds[kind];
        view.series.push_back(std::move(series));
      }
      view.series.back().points.push_back(std::move(machine.points[i].first));
    }
  }

  std::vector<double> values;
  std::vector<bool> steady;
  std::vector<std::size_t> where;
  for (std::size_t s = 0; s < view.series.size(); ++s) {
    HistorySeries& series = view.series[s];
    const std::size_t first_change = view.changes.size();
    for (std::size_t column = 0; column < fleet_column_count; ++column) {
      values.clear();
      steady.clear();
      where.clear();
      for (std::size_t p = 0; p < series.points.size(); ++p) {
        const HistoryPoint& point = series.points[p];
        if (!point.has[column] || !(point.value[column] > 0.0)) continue;
        values.push_back(point.value[column]);
        steady.push_back(point.steady[column]);
        where.push_back(p);
      }
      HistoryFound found = history_detect(values, steady, s, column);
      for (HistoryChange& change : found.changes) {
        change.before = where[change.before];
        change.after = where[change.after];
        view.changes.push_back(change);
      }
      for (HistoryOutlier& outlier : found.outliers) {
        outlier.point = where[outlier.point];
        view.outliers.push_back(outlier);
      }
    }
    std::stable_sort(view.changes.begin() + static_cast<std::ptrdiff_t>(first_change),
                     view.changes.end(), [](const HistoryChange& a, const HistoryChange& b) {
                       return a.after < b.after;
                     });
    series.changes = view.changes.size() - first_change;
  }
  return view;
}
