// Comparing run records: ratios with 95% intervals, verdicts and the
// order of the table of many records.
#include "compare/common/compare.h"
#include "compare/common/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "record/record_format.h"

namespace {

double mean_of(const std::vector<double>& values) {
  double sum = 0.0;
  for (double value : values) sum += value;
  return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
}

// The squared relative standard error of the mean of `scores`:
// var(ln mean) ~ s^2 / (n mean^2) by the delta method. False when the
// scores' mean is 0 (no relative error exists).
bool relative_variance(const std::vector<double>& scores, double& variance) {
  const double mean = mean_of(scores);
  if (!(mean > 0.0)) return false;
  double squares = 0.0;
  for (double score : scores) squares += (score - mean) * (score - mean);
  const double n = static_cast<double>(scores.size());
  variance = squares / (n - 1.0) / (n * mean * mean);
  return std::isfinite(variance);
}

bool group_unstable(const Record& record, bool is_float) {
  for (const TestResult& test : record.result.tests) {
    if (test.finished && test.is_float == is_float && !test.stable) return true;
  }
  return false;
}

bool group_disturbed(const Record& record, bool is_float) {
  for (const TestResult& test : record.result.tests) {
    if (test.is_float == is_float && kept_run_disturbed(test)) return true;
  }
  return false;
}

std::int64_t fewer_ticks(std::int64_t one, std::int64_t other) {
  if (one < 0) return other;
  if (other < 0) return one;
  return std::min(one, other);
}

RowDoubts test_doubts(const TestResult& a, const TestResult& b) {
  RowDoubts doubts;
  doubts.failed_a = a.validation == ValidationState::failed;
  doubts.failed_b = b.validation == ValidationState::failed;
  doubts.unsteady_a = !a.stable;
  doubts.unsteady_b = !b.stable;
  doubts.disturbed_a = kept_run_disturbed(a);
  doubts.disturbed_b = kept_run_disturbed(b);
  doubts.fewest_ticks_a = record_fewest_ticks(a);
  doubts.fewest_ticks_b = record_fewest_ticks(b);
  return doubts;
}

std::string ticks_text(std::int64_t ticks) {
  return ticks < 0 ? std::string("unknown") : std::to_string(ticks);
}

std::string in_which(bool a, bool b) {
  return a && b ? "in A and B" : a ? "in A" : "in B";
}

}  // namespace

namespace {

// Sets the verdict of a row whose interval and doubts are filled in.
void finish_row(PairRow& row, double host_speed) {
  row.verdict = compare_row_verdict(row.interval, row.doubts, host_speed);
  row.host_unstable = row.verdict == Verdict::unstable && !row.doubts.unsteady_a &&
                      !row.doubts.unsteady_b && !row.doubts.disturbed_a &&
                      !row.doubts.disturbed_b;
}


}  // namespace

double compare_median(std::vector<double>& values) {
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

double compare_t975(double df) {
  // Two-sided 95% points of Student's t for 1 to 30 degrees of freedom.
  static const double table[30] = {
      12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262, 2.228,
      2.201,  2.179, 2.160, 2.145, 2.131, 2.120, 2.110, 2.101, 2.093, 2.086,
      2.080,  2.074, 2.069, 2.064, 2.060, 2.056, 2.052, 2.048, 2.045, 2.042};
  if (!(df >= 1.0)) return table[0];
  // The small allowance keeps a df that should be whole but came out a hair
  // below it, such as 7.9999999999, in its row.
  if (df < 31.0) return table[static_cast<int>(df + 1e-9) - 1];
  // Beyond the table the Cornish-Fisher expansion around the normal quantile
  // is good to three decimals.
  const double z = 1.959964;
  const double z3 = z * z * z;
  const double z5 = z3 * z * z;
  return z + (z3 + z) / (4.0 * df) + (5.0 * z5 + 16.0 * z3 + 3.0 * z) / (96.0 * df * df);
}

// Why not a bootstrap: a record holds 5 to 10 raw scores per test, and the
// percentile bootstrap of a mean from so few values is too narrow (it acts
// like a normal interval with the n-1 divisor dropped: about 1.75 standard
// errors instead of t's 2.78 for five scores), which would turn noise into
// faster/slower verdicts. Instead the interval works on logarithms, where a
// ratio is a difference: ln(mean_b / mean_a) has the variance
// s_a^2 / (n_a m_a^2) + s_b^2 / (n_b m_b^2) by the delta method, and the
// 95% point comes from Student's t with the Welch-Satterthwaite degrees of
// freedom, since the two runs' spreads differ. The result is deterministic
// and exact for normal scores.
//
// The spread comes from all raw scores, not the five kept ones: the runner
// keeps the scores that agree best, so their spread understates the noise.
// The centre is the ratio of the means the records report, which is the
// ratio of their indexes.
//
// A score from n clock ticks is uncertain by up to a tick, 1/n of itself,
// whatever its spread says: identical scores from two ticks each are not
// known to better than half. So each mean's relative standard error is at
// least 1/(fewest ticks), which keeps the interval from being narrower than
// the clock resolves.
RatioInterval compare_scores(const std::vector<double>& scores_a, double mean_a,
                             const std::vector<double>& scores_b, double mean_b,
                             std::int64_t fewest_ticks_a, std::int64_t fewest_ticks_b) {
  RatioInterval result;
  double variance_a = 0.0;
  double variance_b = 0.0;
  if (!(mean_a > 0.0) || !(mean_b > 0.0) || scores_a.size() < 2 || scores_b.size() < 2 ||
      !relative_variance(scores_a, variance_a) ||
      !relative_variance(scores_b, variance_b)) {
    return result;
  }
  const auto tick_floor = [](std::int64_t ticks, double& variance) {
    if (ticks < 0) return;
    const double resolution = 1.0 / static_cast<double>(std::max<std::int64_t>(ticks, 1));
    variance = std::max(variance, resolution * resolution);
  };
  tick_floor(fewest_ticks_a, variance_a);
  tick_floor(fewest_ticks_b, variance_b);
  result.ratio = mean_b / mean_a;
  result.defined = std::isfinite(result.ratio) && result.ratio > 0.0;
  if (!result.defined) return result;
  const double variance = variance_a + variance_b;
  if (!(variance > 0.0)) {
    result.low = result.high = result.ratio;
    return result;
  }
  const double df_a = static_cast<double>(scores_a.size() - 1);
  const double df_b = static_cast<double>(scores_b.size() - 1);
  const double df = variance * variance /
                    (variance_a * variance_a / df_a + variance_b * variance_b / df_b);
  const double half = compare_t975(df) * std::sqrt(variance);
  result.low = result.ratio * std::exp(-half);
  result.high = result.ratio * std::exp(half);
  return result;
}

// The overall interval comes from the records' own low and high. The writer
// builds them on logarithms (ln high - ln index = ln index - ln low = H, the
// 95% half-width of ln index); two independent runs' log errors add in
// quadrature, so the ratio's half-width is sqrt(H_a^2 + H_b^2). This uses
// what each record states about its own index and stays right when the two
// records ran different sets of tests, where per-test ratios would not add
// up to the ratio of the indexes.
RatioInterval compare_overall(const GroupOverall& a, const GroupOverall& b) {
  RatioInterval result;
  if (!a.present || !b.present || !(a.index > 0.0) || !(b.index > 0.0)) return result;
  const auto log_half = [](const GroupOverall& overall) {
    if (!(overall.low > 0.0)) return std::numeric_limits<double>::infinity();
    return 0.5 * std::log(overall.high / overall.low);
  };
  const double half_a = log_half(a);
  const double half_b = log_half(b);
  result.ratio = b.index / a.index;
  result.defined = std::isfinite(result.ratio) && result.ratio > 0.0;
  if (!result.defined) return result;
  if (!std::isfinite(half_a) || !std::isfinite(half_b)) {
    result.low = 0.0;
    result.high = std::numeric_limits<double>::infinity();
    return result;
  }
  const double half = std::sqrt(half_a * half_a + half_b * half_b);
  result.low = result.ratio * std::exp(-half);
  result.high = result.ratio * std::exp(half);
  return result;
}

Verdict compare_verdict(const RatioInterval& interval, bool unstable) {
  if (unstable) return Verdict::unstable;
  if (!interval.defined) return Verdict::undefined;
  if (interval.low >= 1.0 + compare_same_band &&
      interval.ratio >= 1.0 + compare_resolution) {
    return Verdict::faster;
  }
  if (interval.high <= 1.0 - compare_same_band &&
      interval.ratio <= 1.0 / (1.0 + compare_resolution)) {
    return Verdict::slower;
  }
  return Verdict::same;
}

RowDoubts compare_test_doubts(const TestResult& a, const TestResult& b) {
  return test_doubts(a, b);
}

bool compare_below_tick_floor(const RowDoubts& doubts) {
  const auto below = [](std::int64_t ticks) {
    return ticks >= 0 && ticks < score_tick_floor;
  };
  return below(doubts.fewest_ticks_a) || below(doubts.fewest_ticks_b);
}

// The band is symmetric: the probe measures one kind of work, and a test
// that leans on memory or on the clock may follow the host's change less or
// more, so a ratio as far from 1 as the probe's in either direction may come
// from the host. The half step of the two-decimal display widens it, so a
// ratio shown as 1.11 is within a probe's 1.11.
bool compare_within_host_speed(double ratio, double host_speed) {
  if (!(host_speed > 0.0) || !std::isfinite(host_speed)) return false;
  const double band = std::max(host_speed, 1.0 / host_speed) + compare_same_band;
  return ratio <= band && ratio >= 1.0 / band;
}

Verdict compare_row_verdict(const RatioInterval& interval, const RowDoubts& doubts,
                            double host_speed) {
  if (doubts.failed_a || doubts.failed_b) return Verdict::invalid;
  if (doubts.unsteady_a || doubts.unsteady_b) return Verdict::unstable;
  if (doubts.disturbed_a || doubts.disturbed_b) return Verdict::unstable;
  if (compare_below_tick_floor(doubts)) return Verdict::unresolved;
  const Verdict verdict = compare_verdict(interval, false);
  if ((verdict == Verdict::faster || verdict == Verdict::slower) &&
      compare_within_host_speed(interval.ratio, host_speed)) {
    return Verdict::unstable;
  }
  return verdict;
}

const char* compare_verdict_name(Verdict verdict) {
  switch (verdict) {
    case Verdict::faster: return "faster";
    case Verdict::slower: return "slower";
    case Verdict::same: return "same";
    case Verdict::unstable: return "unstable";
    case Verdict::invalid: return "invalid";
    case Verdict::unresolved: return "unresolved";
    case Verdict::undefined: break;
  }
  return "n/a";
}

std::vector<PairRow> compare_pair(const Record& a, const Record& b, double host_speed) {
  std::vector<PairRow> rows;
  for (const TestResult& test_a : a.result.tests) {
    if (!test_a.finished) continue;
    const TestResult* test_b = record_find_test(b, test_a.name);
    if (test_b == nullptr) continue;
    PairRow row;
    row.name = test_a.name;
    row.value_a = test_a.confidence.mean;
    row.value_b = test_b->confidence.mean;
    row.doubts = test_doubts(test_a, *test_b);
    row.interval = compare_scores(test_a.confidence.scores, test_a.confidence.mean, test_b->confidence.scores, test_b->confidence.mean,
                                  row.doubts.fewest_ticks_a, row.doubts.fewest_ticks_b);
    finish_row(row, host_speed);
    rows.push_back(row);
  }
  const struct {
    const char* name;
    bool is_float;
    const GroupOverall& a;
    const GroupOverall& b;
  } groups[] = {{"INTEGER INDEX", false, a.result.integer_overall, b.result.integer_overall},
                {"FLOATING-POINT INDEX", true, a.result.float_overall, b.result.float_overall}};
  for (const auto& group : groups) {
    if (!group.a.present && !group.b.present) continue;
    PairRow row;
    row.name = group.name;
    row.overall = true;
    row.has_a = group.a.present;
    row.has_b = group.b.present;
    row.value_a = group.a.index;
    row.value_b = group.b.index;
    // An index takes the doubts of every test of its group.
    for (const TestResult& test_a : a.result.tests) {
      const TestResult* test_b = record_find_test(b, test_a.name);
      if (test_a.is_float != group.is_float || !test_a.finished || test_b == nullptr) {
        continue;
      }
      const RowDoubts doubts = test_doubts(test_a, *test_b);
      RowDoubts& all = row.doubts;
      all.failed_a |= doubts.failed_a;
      all.failed_b |= doubts.failed_b;
      all.unsteady_a |= doubts.unsteady_a;
      all.unsteady_b |= doubts.unsteady_b;
      all.disturbed_a |= doubts.disturbed_a;
      all.disturbed_b |= doubts.disturbed_b;
      all.fewest_ticks_a = fewer_ticks(all.fewest_ticks_a, doubts.fewest_ticks_a);
      all.fewest_ticks_b = fewer_ticks(all.fewest_ticks_b, doubts.fewest_ticks_b);
    }
    row.doubts.unsteady_a |= group_unstable(a, group.is_float);
    row.doubts.unsteady_b |= group_unstable(b, group.is_float);
    row.doubts.disturbed_a |= group_disturbed(a, group.is_float);
    row.doubts.disturbed_b |= group_disturbed(b, group.is_float);
    if (row.has_a && row.has_b && compare_same_group(a, b, group.is_float)) {
      row.interval = compare_overall(group.a, group.b);
    }
    if (!row.has_a || !row.has_b) {
      row.verdict = Verdict::undefined;  // no index to compare: n/a, whatever else
    } else {
      finish_row(row, host_speed);
    }
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::string> compare_pair_notes(const std::vector<PairRow>& rows,
                                            double host_speed) {
  std::vector<std::string> invalid;
  std::vector<std::string> unresolved;
  std::vector<std::string> unsteady;
  std::vector<std::string> host;
  std::vector<std::string> disturbed;
  for (const PairRow& row : rows) {
    const RowDoubts& d = row.doubts;
    switch (row.verdict) {
      case Verdict::invalid:
        invalid.push_back(row.name + " (" + in_which(d.failed_a, d.failed_b) + ")");
        break;
      case Verdict::unresolved:
        unresolved.push_back(row.name + " (fewest ticks: " + ticks_text(d.fewest_ticks_a) +
                             " in A, " + ticks_text(d.fewest_ticks_b) + " in B)");
        break;
      case Verdict::unstable:
        if (row.host_unstable) {
          host.push_back(row.name + " (B/A " + text_fixed(row.interval.ratio, 2) + ")");
          break;
        }
        if (d.unsteady_a || d.unsteady_b) {
          unsteady.push_back(row.name + " (" + in_which(d.unsteady_a, d.unsteady_b) + ")");
        }
        if (d.disturbed_a || d.disturbed_b) {
          disturbed.push_back(row.name + " (" + in_which(d.disturbed_a, d.disturbed_b) + ")");
        }
        break;
      default: break;
    }
  }
  std::vector<std::string> notes;
  if (!invalid.empty()) {
    notes.push_back("invalid: " + text_joined(invalid) +
                    ": a workload failed its self-validation (for an index, one of its "
                    "tests), so its scores do not count and get no faster/slower "
                    "verdict.");
  }
  if (!unresolved.empty()) {
    notes.push_back("unresolved: " + text_joined(unresolved) + ": a score came from fewer than " +
                    std::to_string(score_tick_floor) +
                    " clock ticks (1/100 s), the floor below which the clock alone "
                    "moves a score by more than 1%, so no faster/slower verdict; run "
                    "longer (MINSECONDS, GLOBALMINTICKS).");
  }
  if (!unsteady.empty()) {
    notes.push_back("unstable: " + text_joined(unsteady) +
                    ": the host's speed was not stable during the test "
                    "(stable=false), so no faster/slower verdict.");
  }
  if (!disturbed.empty()) {
    notes.push_back("unstable: " + text_joined(disturbed) +
                    ": a kept score came from a run disturbed by waiting for a CPU, the "
                    "host's steal or a stop (disturbed=true), so no faster/slower verdict.");
  }
  if (!host.empty()) {
    notes.push_back("unstable: " + text_joined(host) +
                    ": within the host's own speed change (stability probe B/A " +
                    text_fixed(host_speed, 2) + "), so no faster/slower verdict.");
  }
  return notes;
}

double compare_probe_rate(const Record& record) {
  std::vector<double> rates;
  for (const TestResult& test : record.result.tests) {
    rates.insert(rates.end(), test.probe_rates.begin(), test.probe_rates.end());
  }
  if (rates.empty()) return 0.0;
  std::sort(rates.begin(), rates.end());
  const std::size_t middle = rates.size() / 2;
  return rates.size() % 2 == 1 ? rates[middle]
                               : 0.5 * (rates[middle - 1] + rates[middle]);
}

bool compare_same_group(const Record& a, const Record& b, bool is_float) {
  for (const Record* one : {&a, &b}) {
    const Record& other = one == &a ? b : a;
    for (const TestResult& test : one->result.tests) {
      if (test.finished && test.is_float == is_float &&
          record_find_test(other, test.name) == nullptr) {
        return false;
      }
    }
  }
  return true;
}

std::vector<std::string> compare_common_tests(const Record& a, const Record& b) {
  std::vector<std::string> names;
  for (const TestResult& test : a.result.tests) {
    if (test.finished && record_find_test(b, test.name) != nullptr)
      names.push_back(test.name);
  }
  return names;
}

bool compare_full_group(const Record& record, bool is_float) {
  bool any = false;
  for (const TestResult& test : record.result.tests) {
    if (test.is_float != is_float) continue;
    if (!test.finished) return false;
    any = true;
  }
  return any;
}

void compare_unique_labels(std::vector<Record>& records) {
  const auto count = [&](const std::string& label) {
    int times = 0;
    for (const Record& record : records) times += record.label == label;
    return times;
  };
  std::vector<std::string> paths;
  for (const Record& record : records) {
    std::string path = record.path.empty() ? record.label : record.path;
    if (path.size() > 5 && path.compare(path.size() - 5, 5, ".json") == 0) {
      path.erase(path.size() - 5);
    }
    paths.push_back(path);
  }
  std::vector<bool> shared;
  for (const Record& record : records) shared.push_back(count(record.label) > 1);
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (shared[i]) records[i].label = paths[i];
  }
  // The first record with a label keeps it; the later ones are numbered by
  // their place among the records sharing it, skipping a number some other
  // record already has as its label.
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string label = records[i].label;
    int place = 1;
    for (std::size_t j = 0; j < i; ++j) place += records[j].label == label ||
                                                 records[j].label.rfind(label + " #", 0) == 0;
    if (place == 1) continue;
    std::string numbered = label + " #" + std::to_string(place);
    while (count(numbered) > 0) numbered = label + " #" + std::to_string(++place);
    records[i].label = numbered;
  }
}

IndexTable compare_index_table(const std::vector<Record>& records) {
  IndexTable table;
  for (const Record& record : records) {
    for (const TestResult& test : record.result.tests) {
      if (test.finished && std::find(table.tests.begin(), table.tests.end(), test.name) ==
                               table.tests.end()) {
        table.tests.push_back(test.name);
      }
    }
  }
  for (std::size_t i = 0; i < records.size(); ++i) table.order.push_back(i);
  // A record ranks by an index over every integer test; one without (none,
  // or over some tests only) is not ranked beside those that have one.
  const auto ranked = [](const Record& record) {
    return record.result.integer_overall.present && compare_full_group(record, false);
  };
  std::stable_sort(table.order.begin(), table.order.end(),
                   [&](std::size_t x, std::size_t y) {
                     const bool ranked_x = ranked(records[x]);
                     const bool ranked_y = ranked(records[y]);
                     if (ranked_x != ranked_y) return ranked_x;
                     return ranked_x && records[x].result.integer_overall.index >
                                            records[y].result.integer_overall.index;
                   });
  return table;
}
