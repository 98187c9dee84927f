// The paired comparison's statistics: block log-ratios, the Hodges-Lehmann
// interval at the looks' level, the stopping and verdict rule, and the
// groups' overall ratios.
#include "compare/paired/paired_rule.h"

#include <algorithm>
#include <cmath>

namespace {

// The z with a two-sided normal tail of `alpha`, by bisection on erfc:
// exact to double precision is more than the rule needs, and it runs once.
double normal_two_sided_z(double alpha) {
  double low = 0.0;
  double high = 40.0;
  for (int step = 0; step < 200; ++step) {
    const double mid = 0.5 * (low + high);
    if (std::erfc(mid / std::sqrt(2.0)) > alpha) {
      low = mid;
    } else {
      high = mid;
    }
  }
  return 0.5 * (low + high);
}

// The k-th smallest (0-based) of `values`, which it reorders.
double kth_smallest(std::vector<double>& values, std::size_t k) {
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k),
                   values.end());
  return values[k];
}

}  // namespace

bool paired_is_b(int block, int position) {
  // A B B A on even blocks, B A A B on odd ones.
  const bool middle = position == 1 || position == 2;
  return (block % 2 == 0) == middle;
}

double paired_block_log_ratio(int block, const double scores[paired_block_size]) {
  double sum_a = 0.0;
  double sum_b = 0.0;
  for (int position = 0; position < paired_block_size; ++position) {
    (paired_is_b(block, position) ? sum_b : sum_a) += std::log(scores[position]);
  }
  return (sum_b - sum_a) / 2.0;
}

namespace {

// For each n from 0 to paired_max_blocks, the rank C (1-based) bounding the
// Wilcoxon signed-rank interval at two-sided level `alpha`, from the exact
// null distribution of the signed-rank sum W+: each rank i is in W+ with
// chance 1/2, so P_n(s) = (P_{n-1}(s) + P_{n-1}(s - n)) / 2. Kept as
// chances, not counts, which 2^n overflows.
std::vector<int> critical_ranks(double alpha) {
  std::vector<int> critical(paired_max_blocks + 1, 0);
  std::vector<double> chance(1, 1.0);
  for (int n = 1; n <= paired_max_blocks; ++n) {
    std::vector<double> next(chance.size() + static_cast<std::size_t>(n), 0.0);
    for (std::size_t s = 0; s < chance.size(); ++s) {
      next[s] += 0.5 * chance[s];
      next[s + static_cast<std::size_t>(n)] += 0.5 * chance[s];
    }
    chance.swap(next);
    // C is the largest rank with P(W+ <= C - 1) <= alpha / 2: the interval
    // from the C-th smallest to the C-th largest Walsh average then holds
    // the true centre with at least 1 - alpha.
    double cumulative = 0.0;
    int c = 0;
    while (c < static_cast<int>(chance.size())) {
      cumulative += chance[static_cast<std::size_t>(c)];
      if (cumulative > alpha / 2.0) break;
      ++c;
    }
    critical[static_cast<std::size_t>(n)] = c;
  }
  return critical;
}

// The interval between the C-th smallest and C-th largest of `walsh`, whose
// middle element (index size / 2) the median's selection left in place.
RatioInterval walsh_interval(std::vector<double>& walsh, int c, double ratio) {
  RatioInterval interval;
  interval.ratio = ratio;
  if (c <= 0) return interval;
  const std::size_t m = walsh.size();
  const auto middle = walsh.begin() + static_cast<std::ptrdiff_t>(m / 2);
  const auto low = walsh.begin() + c - 1;
  const auto high = walsh.end() - c;
  // Each bound is selected within its own half: the first half holds the
  // m / 2 smallest averages, and C is never more than m / 2.
  std::nth_element(walsh.begin(), low, middle);
  std::nth_element(middle, high, walsh.end());
  interval.low = std::exp(*low);
  interval.high = std::exp(*high);
  interval.defined = true;
  return interval;
}

}  // namespace

PairedRule paired_rule_make(double resolution) {
  PairedRule rule;
  rule.resolution = resolution;
  int deciding_looks = 1;  // the one at the time cap
  for (int look : paired_looks) deciding_looks += look >= paired_first_decision_look ? 1 : 0;
  rule.look_alpha = paired_false_decision / deciding_looks;
  rule.look_z = normal_two_sided_z(rule.look_alpha);
  rule.same_z = normal_two_sided_z(paired_same_alpha);
  rule.critical = critical_ranks(rule.look_alpha);
  rule.same_critical = critical_ranks(paired_same_alpha);
  return rule;
}

bool paired_is_look(int blocks) {
  for (int look : paired_looks) {
    if (look == blocks) return true;
  }
  return false;
}

void paired_intervals(const PairedRule& rule, const std::vector<double>& log_ratios,
                      RatioInterval& shown, RatioInterval& decision) {
  shown = RatioInterval{};
  decision = RatioInterval{};
  const std::size_t n = log_ratios.size();
  if (n == 0) return;
  std::vector<double> walsh;
  walsh.reserve(n * (n + 1) / 2);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i; j < n; ++j)
      walsh.push_back((log_ratios[i] + log_ratios[j]) / 2.0);
  }
  const std::size_t m = walsh.size();
  double centre = kth_smallest(walsh, m / 2);
  if (m % 2 == 0) centre = (centre + kth_smallest(walsh, m / 2 - 1)) / 2.0;
  const double ratio = std::exp(centre);
  auto rank = [n](const std::vector<int>& critical) {
    return n < critical.size() ? critical[n] : 0;
  };
  // Each selection reorders only within one half, so the halves stay as
  // the median's selection left them for the next.
  decision = walsh_interval(walsh, rank(rule.critical), ratio);
  shown = walsh_interval(walsh, rank(rule.same_critical), ratio);
}

RatioInterval paired_interval(const PairedRule& rule,
                              const std::vector<double>& log_ratios) {
  RatioInterval shown, decision;
  paired_intervals(rule, log_ratios, shown, decision);
  return shown;
}

double paired_same_upper(const PairedRule& rule) { return 1.0 + 2.0 * rule.resolution; }

Verdict paired_decide(const PairedRule& rule, const RatioInterval& shown,
                      const RatioInterval& decision) {
  const double upper = paired_same_upper(rule);
  if (shown.defined && shown.low >= 1.0 / upper && shown.high <= upper)
    return Verdict::same;
  if (!decision.defined) return Verdict::undefined;
  if (decision.low > 1.0) return Verdict::faster;
  if (decision.high < 1.0) return Verdict::slower;
  return Verdict::undefined;
}

double paired_block_spread(const double scores[paired_block_size]) {
  const double outer = std::abs(std::log(scores[0] / scores[3]));
  const double inner = std::abs(std::log(scores[1] / scores[2]));
  return std::max(outer, inner);
}

bool paired_block_unsteady(const PairedRule& rule, const double scores[paired_block_size],
                           double tick, double typical) {
  const double limit =
      std::max(2.0 * rule.resolution + 2.0 * tick, paired_unsteady_typicals * typical);
  return paired_block_spread(scores) > limit;
}

double paired_typical_spread(std::vector<double> spreads) {
  if (static_cast<int>(spreads.size()) < paired_typical_least_blocks) return 0.0;
  return compare_median(spreads);
}

int paired_blocks_for_same(const PairedRule& rule, const RatioInterval& shown, int blocks) {
  if (!shown.defined || blocks <= 0 || shown.low <= 0.0 || shown.high < shown.low ||
      shown.ratio <= 0.0) {
    return 0;
  }
  // Each end apart, from the estimate: an interval may lean to one side, and
  // its nearer end to the band's edge is the one that must move.
  const double band = std::log(paired_same_upper(rule));
  const double estimate = std::log(shown.ratio);
  if (std::fabs(estimate) >= band) return 0;
  const double above = std::max(0.0, std::log(shown.high) - estimate) / (band - estimate);
  const double below = std::max(0.0, estimate - std::log(shown.low)) / (band + estimate);
  const double widest = std::max(above, below);
  const double needed = std::ceil(blocks * widest * widest);
  // Past any test's blocks the figure only says "more than it may run".
  if (needed > 100.0 * paired_max_blocks) return 100 * paired_max_blocks;
  return std::max(blocks, static_cast<int>(needed));
}

bool paired_redo_unsteady(int counted, int redone) { return redone < counted + 2; }

Verdict paired_step(const PairedRule& rule, const std::vector<double>& log_ratios,
                    bool out_of_time, RatioInterval& interval) {
  const int blocks = static_cast<int>(log_ratios.size());
  const bool last = out_of_time || blocks >= paired_max_blocks;
  if (!last && !paired_is_look(blocks)) return Verdict::undefined;
  RatioInterval decision;
  paired_intervals(rule, log_ratios, interval, decision);
  const Verdict verdict = paired_decide(rule, interval, decision);
  if (verdict != Verdict::undefined) return verdict;
  return last ? Verdict::unresolved : Verdict::undefined;
}

RatioInterval paired_overall(const PairedRule& rule,
                             const std::vector<PairedTestRatio>& tests, bool is_float) {
  RatioInterval overall;
  double log_sum = 0.0;
  double variance_sum = 0.0;
  int count = 0;
  for (const PairedTestRatio& test : tests) {
    if (test.is_float != is_float) continue;
    if (!test.interval.defined) return overall;
    const double se = (std::log(test.interval.high) - std::log(test.interval.low)) /
                      (2.0 * rule.same_z);
    log_sum += std::log(test.interval.ratio);
    variance_sum += se * se;
    ++count;
  }
  if (count == 0) return overall;
  // The tests' errors are independent (each test has its own blocks), so
  // the mean's variance is their sum over count^2. 1.959964: 95%.
  const double centre = log_sum / count;
  const double half = 1.959964 * std::sqrt(variance_sum) / count;
  overall.defined = true;
  overall.ratio = std::exp(centre);
  overall.low = std::exp(centre - half);
  overall.high = std::exp(centre + half);
  return overall;
}
