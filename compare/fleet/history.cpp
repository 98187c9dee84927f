// The history view's model: records read one at a time into small points,
// sorted into per-machine series, and each figure's changes and outliers.
#include "compare/fleet/history.h"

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

// The directories directly inside `directory`, by name; none when it
// cannot be listed (fleet_files names that when it lists the directory).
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

// The records that set neighbourhoods and the noise: the steady ones, or
// all of them in a series with fewer than three steady records.
std::vector<bool> anchors(const std::vector<bool>& steady) {
  std::size_t count = 0;
  for (bool one : steady) count += one ? 1 : 0;
  if (count >= 3) return steady;
  return std::vector<bool>(steady.size(), true);
}

struct Split {
  bool found = false;
  std::size_t at = 0;  // the first index of the right side
  double score = 0.0;
};

// Prefix sums over the records a segmentation sees: of their logarithms,
// and of how many are steady.
struct Sums {
  std::vector<double> logs;
  std::vector<std::size_t> steady;
};

// The best split of [first, last) by the difference of the two sides'
// means in sigmas, by `rule`. Means, not medians: the outliers are already out, and a
// side that holds a few records of the other level pulls its mean but
// hardly its median, so only means peak at the right record instead of
// smearing over its neighbours. Each side needs history_min_side records
// and one of them steady: two unsteady runs in a row (say the last two)
// are not a level.
// What makes a split a change: the records each side needs, whether one
// of them must be steady, the smallest step, and the smallest score in
// sigmas (0: none).
struct Rule {
  std::size_t min_side;
  bool needs_steady;
  double min_step;  // as a logarithm
  double z;
};

Split best_split(const Sums& sums, std::size_t first, std::size_t last, double sigma,
                 const Rule& rule) {
  Split best;
  if (last - first < 2 * rule.min_side) return best;
  for (std::size_t at = first + rule.min_side; at + rule.min_side <= last; ++at) {
    if (rule.needs_steady &&
        (sums.steady[at] == sums.steady[first] || sums.steady[last] == sums.steady[at])) {
      continue;
    }
    const double left_count = static_cast<double>(at - first);
    const double right_count = static_cast<double>(last - at);
    const double left = (sums.logs[at] - sums.logs[first]) / left_count;
    const double right = (sums.logs[last] - sums.logs[at]) / right_count;
    const double step = std::fabs(right - left);
    if (step < rule.min_step) continue;
    const double score = step / (sigma * std::sqrt(1.0 / left_count + 1.0 / right_count));
    if (score >= rule.z && score > best.score) best = {true, at, score};
  }
  return best;
}

void segment(const Sums& sums, std::size_t first, std::size_t last, double sigma,
             const Rule& rule, std::vector<std::size_t>& cuts) {
  const Split split = best_split(sums, first, last, sigma, rule);
  if (!split.found) return;
  segment(sums, first, split.at, sigma, rule, cuts);
  cuts.push_back(split.at);
  segment(sums, split.at, last, sigma, rule, cuts);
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

HistoryNoise history_noise(const std::vector<double>& values,
                           const std::vector<bool>& steady) {
  const std::vector<bool> anchor = anchors(steady);
  std::vector<double> differences;
  double previous = 0.0;
  bool has_previous = false;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!anchor[i] || !(values[i] > 0.0)) continue;
    const double log_value = std::log(values[i]);
    if (has_previous) differences.push_back(std::fabs(log_value - previous));
    previous = log_value;
    has_previous = true;
  }
  HistoryNoise noise;
  noise.differences = differences.size();
  if (!differences.empty()) {
    noise.sigma = fleet_mad_scale * compare_median(differences) / std::sqrt(2.0);
  }
  return noise;
}

namespace {

// The noise a series' changes are judged against: its own, drawn towards
// the pooled one by history_pool_weight, never below history_noise_floor.
double history_sigma(const std::vector<double>& values, const std::vector<bool>& steady,
                     const HistoryNoise& pooled) {
  const HistoryNoise own = history_noise(values, steady);
  double variance = own.sigma * own.sigma;
  if (pooled.differences > 0) {
    const double weight = history_pool_weight;
    const double count = static_cast<double>(own.differences);
    variance = (weight * pooled.sigma * pooled.sigma + count * variance) / (weight + count);
  }
  return std::max(std::sqrt(variance), history_noise_floor);
}

// Files the outliers among the records (by their logs) in `found` and
// returns the indexes of the others. `limit` is the log distance that
// counts as far.
std::vector<std::size_t> history_outliers(const std::vector<double>& logs,
                                          const std::vector<bool>& steady, double limit,
                                          bool short_series, std::size_t series,
                                          std::size_t column, HistoryFound& found) {
  const std::size_t n = logs.size();
  // Outliers. A record's neighbourhoods are the nearest history_window
  // steady records on each side (every record counts as steady in a series
  // with fewer than three steady ones): an unsteady run's wild mean must
  // not pass for a level. A record far from both, the same way, is an
  // outlier. One with a single neighbourhood (at an end, or beyond the
  // last steady record) is one when far from it, unless its neighbour
  // towards that side is off the same way and one of the two is steady:
  // then the two may be the start of a new level.
  const std::vector<bool> anchor_flags = anchors(steady);
  const auto anchor = [&](std::size_t i) { return anchor_flags[i]; };
  std::vector<double> scratch;
  // The deviation of record i from its neighbourhood on one side; false
  // when that side has no anchor.
  const auto deviation = [&](std::size_t i, bool left, double& result) {
    scratch.clear();
    if (left) {
      for (std::size_t j = i; j-- > 0 && scratch.size() < history_window;) {
        if (anchor(j)) scratch.push_back(logs[j]);
      }
    } else {
      for (std::size_t j = i + 1; j < n && scratch.size() < history_window; ++j) {
        if (anchor(j)) scratch.push_back(logs[j]);
      }
    }
    if (scratch.empty()) return false;
    result = logs[i] - compare_median(scratch);
    return true;
  };
  const auto far = [&](double a, double b) {
    return std::fabs(a) > limit && std::fabs(b) > limit && (a > 0.0) == (b > 0.0);
  };
  std::vector<std::size_t> kept;  // indexes of the records that are not outliers
  kept.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    double left = 0.0, right = 0.0;
    const bool has_left = deviation(i, true, left);
    const bool has_right = deviation(i, false, right);
    bool outlier = false;
    double ratio_log = 0.0;
    if (has_left && has_right) {
      outlier = far(left, right);
      // The ratio to the nearer side's median.
      ratio_log = std::fabs(left) < std::fabs(right) ? left : right;
    } else if (!short_series && (has_left || has_right)) {
      ratio_log = has_left ? left : right;
      const std::size_t neighbour = has_left ? i - 1 : i + 1;
      double off = 0.0;
      const bool joined = deviation(neighbour, has_left, off) && far(ratio_log, off) &&
                          (steady[i] || steady[neighbour]);
      outlier = far(ratio_log, ratio_log) && !joined;
    }
    if (outlier) {
      found.outliers.push_back({series, column, i, std::exp(ratio_log), steady[i]});
    } else {
      kept.push_back(i);
    }
  }
  return kept;
}

// Files in `found` each change between the kept records' levels, cut at
// `cuts`, with its ratio and interval from the levels on either side, up
// to the neighbouring changes, as two runs' scores would be compared.
void history_changes(const std::vector<double>& values, const std::vector<bool>& steady,
                     const std::vector<std::size_t>& kept, const std::vector<std::size_t>& cuts,
                     std::size_t series, std::size_t column, HistoryFound& found) {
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
    change.level_before = sum_left / static_cast<double>(left.size());
    change.level_after = sum_right / static_cast<double>(right.size());
    change.ratio = compare_scores(left, change.level_before, right, change.level_after);
    // One record a side gives a ratio but no interval.
    if (!change.ratio.defined) change.ratio.ratio = change.level_after / change.level_before;
    change.stable = steady[change.before] && steady[change.after];
    found.changes.push_back(change);
  }
}

}  // namespace

HistoryFound history_detect(const std::vector<double>& values,
                            const std::vector<bool>& steady, std::size_t series,
                            std::size_t column, const HistoryNoise& pooled) {
  HistoryFound found;
  const std::size_t n = values.size();
  std::vector<double> logs(n);
  for (std::size_t i = 0; i < n; ++i) logs[i] = std::log(std::max(values[i], 1e-300));
  const double sigma = history_sigma(values, steady, pooled);
  // Two or three records give no noise: see the rule for them below.
  const bool short_series = n < 2 * history_min_side;
  const double limit = short_series
                           ? std::log1p(history_short_step)
                           : std::max(std::log1p(history_min_step), history_z * sigma);
  const std::vector<std::size_t> kept =
      history_outliers(logs, steady, limit, short_series, series, column, found);

  Sums sums;
  sums.logs.assign(kept.size() + 1, 0.0);
  sums.steady.assign(kept.size() + 1, 0);
  for (std::size_t k = 0; k < kept.size(); ++k) {
    sums.logs[k + 1] = sums.logs[k] + logs[kept[k]];
    sums.steady[k + 1] = sums.steady[k] + (steady[kept[k]] ? 1 : 0);
  }
  // A series of two or three records cannot tell a bad run at its ends
  // from a new level, nor give a noise: there a move beyond
  // history_short_step between neighbours is a change, steady or not (the
  // change says which). Only the middle one of three can be an outlier.
  const Rule rule = short_series
                        ? Rule{1, false, std::log1p(history_short_step), 0.0}
                        : Rule{history_min_side, true, std::log1p(history_min_step), history_z};
  std::vector<std::size_t> cuts;
  segment(sums, 0, kept.size(), sigma, rule, cuts);
  history_changes(values, steady, kept, cuts, series, column, found);
  return found;
}

HistoryFound history_detect_series(const HistoryFigure (&figures)[fleet_column_count],
                                   std::size_t series) {
  // The pool: the median of the tests' own sigmas (the indexes, averages
  // of tests, are steadier and would pull it down).
  std::vector<double> sigmas;
  std::size_t differences = 0;
  for (std::size_t column = 0; column < record_test_count; ++column) {
    const HistoryNoise noise = history_noise(figures[column].values, figures[column].steady);
    if (noise.differences < 2) continue;
    sigmas.push_back(noise.sigma);
    differences += noise.differences;
  }
  HistoryNoise pooled;
  if (!sigmas.empty()) pooled = {compare_median(sigmas), differences};
  HistoryFound found;
  for (std::size_t column = 0; column < fleet_column_count; ++column) {
    HistoryFound one =
        history_detect(figures[column].values, figures[column].steady, series, column, pooled);
    found.changes.insert(found.changes.end(), one.changes.begin(), one.changes.end());
    found.outliers.insert(found.outliers.end(), one.outliers.begin(), one.outliers.end());
  }
  return found;
}

namespace {

// Per machine: the distinct kinds of record (build and work) seen so far,
// and its points with the kind of each.
struct HistoryMachine {
  std::string name;
  std::vector<Record> kinds;
  std::vector<std::pair<HistoryPoint, std::size_t>> points;
};

// Reads every file into its machine's points, noting the files left out
// and why in `view`.
std::vector<HistoryMachine> history_read(const std::vector<std::string>& files,
                                         HistoryView& view) {
  std::vector<HistoryMachine> machines;
  std::unordered_map<std::string, std::size_t> by_key;
  // Machine id, host and start time, as the fleet view tells copies of one
  // run apart: a record read again from another path is left out.
  std::unordered_map<std::string, std::string> runs;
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
    HistoryMachine& machine = machines[entry->second];
    std::size_t kind = 0;
    while (kind < machine.kinds.size() && !fleet_siblings(machine.kinds[kind], record)) {
      ++kind;
    }
    const FleetMachine summary = fleet_summary(record);
    if (!summary.identity.empty()) {
      const auto [first, added] = runs.emplace(summary.identity, path);
      if (!added) {
        view.copies.push_back({path, path + ": the same run as " + first->second});
        continue;
      }
    }
    point.path = path;
    point.start_time = record.result.start_time;
    std::copy(std::begin(summary.value), std::end(summary.value), point.value);
    std::copy(std::begin(summary.has), std::end(summary.has), point.has);
    std::copy(std::begin(summary.steady), std::end(summary.steady), point.steady);
    if (kind == machine.kinds.size()) machine.kinds.push_back(std::move(record));
    machine.points.emplace_back(std::move(point), kind);
    ++view.records;
  }
  return machines;
}

// Names the machines, sorts them by name and cuts each machine's points,
// in time order, into series of one kind.
void history_series(std::vector<HistoryMachine>& machines, HistoryView& view) {
  // Two machines of one host name (different ids) are told apart by id.
  std::unordered_map<std::string, std::size_t> names;
  for (const HistoryMachine& machine : machines) ++names[machine.name];
  for (HistoryMachine& machine : machines) {
    const auto& id = machine.kinds.front().provenance.machine.machine_id;
    if (names[machine.name] > 1 && id && *id != machine.name) {
      machine.name += " (id " + id->substr(0, 8) + ")";
    }
  }
  std::sort(machines.begin(), machines.end(),
            [](const HistoryMachine& a, const HistoryMachine& b) { return a.name < b.name; });
  view.machines = machines.size();

  for (HistoryMachine& machine : machines) {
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
}

// Finds every series' changes and outliers and files them in `view`, by
// point index within the series.
void history_find(HistoryView& view) {
  HistoryFigure figures[fleet_column_count];
  std::vector<std::size_t> where[fleet_column_count];
  for (std::size_t s = 0; s < view.series.size(); ++s) {
    HistorySeries& series = view.series[s];
    const std::size_t first_change = view.changes.size();
    for (std::size_t column = 0; column < fleet_column_count; ++column) {
      figures[column] = HistoryFigure{};
      where[column].clear();
      for (std::size_t p = 0; p < series.points.size(); ++p) {
        const HistoryPoint& point = series.points[p];
        if (!point.has[column] || !(point.value[column] > 0.0)) continue;
        figures[column].values.push_back(point.value[column]);
        figures[column].steady.push_back(point.steady[column]);
        where[column].push_back(p);
      }
    }
    HistoryFound found = history_detect_series(figures, s);
    for (HistoryChange& change : found.changes) {
      change.before = where[change.column][change.before];
      change.after = where[change.column][change.after];
      view.changes.push_back(change);
    }
    for (HistoryOutlier& outlier : found.outliers) {
      outlier.point = where[outlier.column][outlier.point];
      view.outliers.push_back(outlier);
    }
    std::stable_sort(view.changes.begin() + static_cast<std::ptrdiff_t>(first_change),
                     view.changes.end(), [](const HistoryChange& a, const HistoryChange& b) {
                       return a.after < b.after;
                     });
    series.changes = view.changes.size() - first_change;
  }
}

}  // namespace

HistoryView history_build(const std::vector<std::string>& files) {
  HistoryView view;
  std::vector<HistoryMachine> machines = history_read(files, view);
  history_series(machines, view);
  history_find(view);
  return view;
}
