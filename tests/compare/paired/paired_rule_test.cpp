// The paired rule: block order and log-ratio, the verdict from an interval,
// and a simulation of whole tests under noise shaped like a shared machine's
// that checks the false-decision rate and the power the rule promises.
#include "compare/paired/paired_rule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

namespace {

TEST(PairedRule, BlocksAlternateAbbaAndBaab) {
  const char* const orders[] = {"ABBA", "BAAB", "ABBA", "BAAB"};
  for (int block = 0; block < 4; ++block) {
    for (int position = 0; position < paired_block_size; ++position) {
      EXPECT_EQ(paired_is_b(block, position) ? 'B' : 'A', orders[block][position])
          << "block " << block << " position " << position;
    }
  }
}

TEST(PairedRule, BlockLogRatioCancelsLinearDrift) {
  // Speeds that fall by 1% a score: A B B A and B A A B both give B/A = 1.02.
  for (int block = 0; block < 2; ++block) {
    double scores[paired_block_size];
    for (int position = 0; position < paired_block_size; ++position) {
      const double drift = std::exp(-0.01 * position);
      scores[position] = (paired_is_b(block, position) ? 1.02 : 1.0) * drift;
    }
    EXPECT_NEAR(std::exp(paired_block_log_ratio(block, scores)), 1.02, 1e-12);
  }
}

TEST(PairedRule, VerdictFromIntervals) {
  const PairedRule rule = paired_rule_make(0.01);
  // `same` reads the shown interval, faster and slower the wider decision one.
  const struct {
    double low, high;                    // shown
    double decision_low, decision_high;  // decision
    Verdict verdict;
  } cases[] = {
      {0.995, 1.005, 0.98, 1.02, Verdict::same},         // holds 1, within r
      {0.985, 1.015, 0.97, 1.03, Verdict::same},         // holds 1, within 2r
      {1.001, 1.019, 0.995, 1.025, Verdict::same},       // excludes 1, below 2r
      {1.0 / 1.02, 1.02, 0.97, 1.03, Verdict::same},     // the band's own ends
      {1.005, 1.03, 1.002, 1.04, Verdict::faster},       //
      {0.97, 0.995, 0.96, 0.998, Verdict::slower},       //
      {1.005, 1.03, 0.998, 1.04, Verdict::undefined},    // only the shown excludes 1
      {0.975, 1.004, 0.96, 1.01, Verdict::undefined},    // holds 1, reaches past 1/(1+2r)
      {0.995, 1.021, 0.99, 1.03, Verdict::undefined},    // holds 1, reaches past 1+2r
  };
  auto interval = [](double low, double high) {
    return RatioInterval{true, std::sqrt(low * high), low, high};
  };
  for (const auto& c : cases) {
    EXPECT_EQ(paired_decide(rule, interval(c.low, c.high),
                            interval(c.decision_low, c.decision_high)),
              c.verdict)
        << c.low << " " << c.high;
  }
  EXPECT_EQ(paired_decide(rule, RatioInterval{}, RatioInterval{}), Verdict::undefined);
  // A shown interval alone decides same but never faster.
  EXPECT_EQ(paired_decide(rule, interval(0.995, 1.005), RatioInterval{}), Verdict::same);
  EXPECT_EQ(paired_decide(rule, interval(1.021, 1.03), RatioInterval{}), Verdict::undefined);
}

TEST(PairedRule, IntervalsNeedEnoughBlocksNestAndHoldTheEstimate) {
  const PairedRule rule = paired_rule_make(0.01);
  RatioInterval shown, decision;
  // Below the first look even blocks all on one side leave no interval;
  // the decision interval needs the first deciding look's blocks.
  paired_intervals(rule, std::vector<double>(paired_looks[0] - 1, 0.01), shown, decision);
  EXPECT_FALSE(shown.defined);
  EXPECT_NEAR(shown.ratio, std::exp(0.01), 1e-12);
  paired_intervals(rule, std::vector<double>(paired_first_decision_look - 1, 0.01), shown,
                   decision);
  EXPECT_TRUE(shown.defined);
  EXPECT_FALSE(decision.defined);
  paired_intervals(rule, std::vector<double>(paired_first_decision_look, 0.01), shown,
                   decision);
  EXPECT_TRUE(decision.defined);
  std::vector<double> spread;
  for (int i = 0; i < 16; ++i) spread.push_back(0.02 + 0.001 * (i - 8));
  paired_intervals(rule, spread, shown, decision);
  ASSERT_TRUE(shown.defined && decision.defined);
  EXPECT_LE(decision.low, shown.low);
  EXPECT_LE(shown.low, shown.ratio);
  EXPECT_GE(shown.high, shown.ratio);
  EXPECT_LE(shown.high, decision.high);
  EXPECT_GT(decision.low, 1.0);
  EXPECT_EQ(decision.ratio, shown.ratio);
  // One wild block (a score 40% low) moves the estimate little.
  spread[3] = std::log(0.6);
  EXPECT_NEAR(std::log(paired_interval(rule, spread).ratio), 0.02, 0.002);
}

// The blocks same would take: the band is 1.02 either side at r = 1%, so
// an interval around an estimate of 1 and k times as wide in logs needs k^2
// times the blocks; an estimate off 1 leaves less room on its side.
TEST(PairedRule, BlocksForSameGrowWithTheSquareOfTheWidth) {
  const PairedRule rule = paired_rule_make(0.01);
  const double band = std::log(1.02);
  auto around = [](double centre, double half_width) {
    return RatioInterval{true, std::exp(centre), std::exp(centre - half_width),
                         std::exp(centre + half_width)};
  };
  const struct {
    RatioInterval shown;
    int blocks;
    int low, high;  // the estimate's bounds
  } cases[] = {
      {around(0.0, 2.0 * band), 10, 40, 41},
      {around(0.0, 1.5 * band), 16, 36, 37},
      {around(0.5 * band, band), 12, 48, 49},  // half the room: four times
      {around(0.0, 0.5 * band), 12, 12, 12},   // same already: its own blocks
      {around(1.2 * band, 0.1 * band), 12, 0, 0},  // estimate outside the band
      // Leaning to one side: its farther end decides.
      {RatioInterval{true, 1.0, std::exp(-2.0 * band), std::exp(band)}, 10, 40, 41},
      // Within the band's width but past its edge: more blocks all the same.
      {RatioInterval{true, std::exp(-0.3 * band), std::exp(-1.05 * band),
                     std::exp(0.2 * band)},
       18, 21, 21},
      {RatioInterval{}, 7, 0, 0},
      {around(0.0, 50.0 * band), 8, 9600, 9600},  // capped
  };
  for (const auto& c : cases) {
    const int needed = paired_blocks_for_same(rule, c.shown, c.blocks);
    EXPECT_GE(needed, c.low) << c.shown.low << " " << c.shown.high;
    EXPECT_LE(needed, c.high) << c.shown.low << " " << c.shown.high;
  }
}

// The estimate holds for the rule's own intervals: identical builds with
// blocks of a given spread, estimated from a short test, reach same at the
// estimated blocks in most tests (it errs high, as the critical ranks
// narrow with more blocks) but not in nearly all, as a gross over-estimate
// would: an estimate without the square reached it in fewer than half.
TEST(PairedRule, BlocksForSameAreAboutWhatSameTakes) {
  const PairedRule rule = paired_rule_make(0.01);
  std::mt19937_64 random(20261218);
  std::normal_distribution<double> noise(0.0, 0.03);
  int trials = 0, same = 0;
  while (trials < 200) {
    std::vector<double> blocks;
    for (int i = 0; i < 12; ++i) blocks.push_back(noise(random));
    const int needed = paired_blocks_for_same(rule, paired_interval(rule, blocks), 12);
    if (needed <= 12 || needed > paired_max_blocks) continue;
    while (static_cast<int>(blocks.size()) < needed) blocks.push_back(noise(random));
    ++trials;
    RatioInterval shown, decision;
    paired_intervals(rule, blocks, shown, decision);
    same += paired_decide(rule, shown, RatioInterval{}) == Verdict::same ? 1 : 0;
  }
  EXPECT_GT(same, trials / 2);
  EXPECT_LT(same, trials * 19 / 20);
}

TEST(PairedRule, UnsteadyBlocksAreThoseWhereOneBuildDisagreesWithItself) {
  const PairedRule rule = paired_rule_make(0.01);  // limit 2% plus two ticks
  const struct {
    double scores[paired_block_size];
    double tick;
    double typical;  // the test's typical spread so far
    bool unsteady;
  } cases[] = {
      {{100, 103, 103, 100}, 0.0, 0.0, false},   // B 3% faster, steady
      {{100, 130, 130, 130}, 0.0, 0.0, true},    // a step after the first score
      {{100, 100, 130, 130}, 0.0, 0.0, true},    // a step in the middle: the ratio
                                                 // cancels it, but a step inside a
                                                 // score would not, and they look alike
      {{100, 100, 100, 130}, 0.0, 0.0, true},    // a step before the last score
      {{100, 101, 104, 101}, 0.0, 0.0, true},    // the inner pair 3% apart
      {{100, 101, 104, 101}, 0.01, 0.0, false},  // within the ticks' rounding at 100 ticks
      {{100, 101, 101, 97}, 0.0, 0.0, true},     // falling: outer pair 3% apart
      // A busy machine whose blocks typically disagree by 5%: 8% is its
      // noise, 30% still a step; a quiet test's typical spread never
      // lowers the fixed limit.
      {{100, 101, 101, 92}, 0.0, 0.05, false},
      {{100, 130, 130, 130}, 0.0, 0.05, true},
      {{100, 101, 104, 101}, 0.0, 0.002, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(paired_block_unsteady(rule, c.scores, c.tick, c.typical), c.unsteady)
        << c.scores[0] << " " << c.scores[1] << " " << c.scores[2] << " " << c.scores[3]
        << " typical " << c.typical;
  }
  // The typical spread: the median, none until three blocks are taken.
  EXPECT_EQ(paired_typical_spread({0.5, 0.01}), 0.0);
  EXPECT_DOUBLE_EQ(paired_typical_spread({0.5, 0.01, 0.03}), 0.03);
  EXPECT_DOUBLE_EQ(paired_typical_spread({0.5, 0.01, 0.03, 0.02}), 0.025);
  // Redone only while fewer than the counted blocks plus two.
  EXPECT_TRUE(paired_redo_unsteady(0, 1));
  EXPECT_FALSE(paired_redo_unsteady(0, 2));
  EXPECT_TRUE(paired_redo_unsteady(10, 11));
  EXPECT_FALSE(paired_redo_unsteady(10, 12));
}

TEST(PairedRule, StepsJudgeOnlyAtLooksAndStopAtTheCap) {
  const PairedRule rule = paired_rule_make(0.01);
  std::vector<double> blocks;
  RatioInterval interval;
  for (int n = 1; n <= paired_max_blocks; ++n) {
    blocks.push_back(0.005 * ((n * 37) % 41 - 20));  // +-10%: never decided
    const Verdict verdict = paired_step(rule, blocks, false, interval);
    EXPECT_EQ(verdict, n == paired_max_blocks ? Verdict::unresolved : Verdict::undefined)
        << n;
  }
  // Out of time between looks is a last look: decided when the interval allows.
  std::vector<double> clear(20, 0.03);
  clear[0] = 0.031;
  EXPECT_EQ(paired_step(rule, clear, false, interval), Verdict::undefined);
  EXPECT_EQ(paired_step(rule, clear, true, interval), Verdict::faster);
  EXPECT_EQ(paired_step(rule, {}, true, interval), Verdict::unresolved);
}

TEST(PairedRule, OverallIsTheGeometricMeanOfTheGroup) {
  const PairedRule rule = paired_rule_make(0.01);
  auto test = [](bool is_float, double ratio, double half) {
    PairedTestRatio entry;
    entry.is_float = is_float;
    entry.interval = {true, ratio, ratio * std::exp(-half), ratio * std::exp(half)};
    return entry;
  };
  const std::vector<PairedTestRatio> tests = {
      test(false, 1.02, 0.01), test(false, 0.98, 0.01), test(true, 1.05, 0.02)};
  const RatioInterval integer = paired_overall(rule, tests, false);
  ASSERT_TRUE(integer.defined);
  EXPECT_NEAR(integer.ratio, std::sqrt(1.02 * 0.98), 1e-12);
  const double se = 0.01 / rule.same_z * std::sqrt(2.0) / 2.0;
  EXPECT_NEAR(std::log(integer.high / integer.ratio), 1.959964 * se, 1e-9);
  EXPECT_NEAR(paired_overall(rule, tests, true).ratio, 1.05, 1e-12);
  std::vector<PairedTestRatio> open = tests;
  open[1].interval.defined = false;
  EXPECT_FALSE(paired_overall(rule, open, false).defined);
  EXPECT_FALSE(paired_overall(rule, {}, true).defined);
}

// ---- The simulation ----

// How the machine's speed wanders over a test, in the log of the speed.
// steps: what this shared machine shows most, its speed jumping by 10-50%
// to a new level for some tens of scores at a time (another tenant's load
// coming and going), which no figure the kernel gives us flags.
enum class Drift { none, walk, sine, steps };

struct NoiseShape {
  double sigma;  // standard deviation of one score's log, before tails scale it
  Drift drift;
  double disturbed;  // chance that a score runs 10-40% slow
  // A busy machine's on-CPU scores: chance that a score runs 2-8% slow
  // from caches refilled after other tasks ran in them, which on-CPU time
  // includes and nothing flags.
  double refill = 0.0;
  // Its scores wait for a CPU, so the unsteady limit follows the test's
  // typical spread, as the controller does for such blocks.
  bool waits = false;
};

struct SimulatedTest {
  Verdict verdict = Verdict::undefined;
  int blocks = 0;
};

// One simulated test: blocks of four scores until the rule stops it or
// `time_cap_blocks` blocks, counted and repeated, spend its time. Scores
// are exp of: B's true log-ratio (B only), the drift at that score's time,
// Student t noise with 3 degrees of freedom scaled to sd sigma, and, with
// chance `disturbed`, a drop of 10-40% that the kernel flags half the time
// and misses otherwise. Flagged and unsteady blocks are repeated, as the
// controller does.
SimulatedTest simulate_test(const PairedRule& rule, double true_ratio,
                            const NoiseShape& shape, int time_cap_blocks,
                            std::mt19937_64& random) {
  std::normal_distribution<double> normal(0.0, 1.0);
  std::chi_squared_distribution<double> chi3(3.0);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  // t3 has variance 3: dividing by sqrt(3) leaves sd sigma.
  auto t3 = [&] {
    return normal(random) / std::sqrt(chi3(random) / 3.0) / std::sqrt(3.0);
  };
  // A walk that moves about 4% (one sd) over 512 scores; a sine of 3% with a
  // period of 200 scores, its phase random per test; steps to a level 20%
  // (one sd) from the usual, a new one every 30 scores on average. Scores
  // are taken to have 60 ticks, as half-second ones have here.
  const double walk_step = 0.04 / std::sqrt(512.0);
  const double phase = 2.0 * M_PI * uniform(random);
  double walk = 0.0;
  double level = 0.0;
  long time = 0;
  auto drift_now = [&] {
    switch (shape.drift) {
      case Drift::none: return 0.0;
      case Drift::walk: return walk += walk_step * normal(random);
      case Drift::sine:
        return 0.03 * std::sin(phase + 2.0 * M_PI * static_cast<double>(time) / 200.0);
      case Drift::steps:
        if (uniform(random) < 1.0 / 30.0) level = 0.2 * normal(random);
        return level;
    }
    return 0.0;
  };
  SimulatedTest result;
  std::vector<double> log_ratios;
  std::vector<double> spreads;  // of the blocks taken, as the controller keeps them
  RatioInterval interval;
  int block = 0;
  int run = 0;
  int redone = 0;  // unsteady blocks redone
  time += paired_block_size / 2;  // the warm-up pair
  while (true) {
    double scores[paired_block_size];
    bool flagged = false;
    for (int position = 0; position < paired_block_size; ++position) {
      double log_speed = drift_now() + shape.sigma * t3();
      if (paired_is_b(block, position)) log_speed += std::log(true_ratio);
      if (uniform(random) < shape.disturbed) {
        log_speed += std::log(1.0 - (0.10 + 0.30 * uniform(random)));
        flagged |= uniform(random) < 0.5;
      }
      if (uniform(random) < shape.refill) {
        log_speed += std::log(1.0 - (0.02 + 0.06 * uniform(random)));
      }
      scores[position] = std::exp(log_speed);
      ++time;
    }
    const bool out_of_time = ++run >= time_cap_blocks;
    bool unsteady = false;
    if (!flagged) {
      unsteady = paired_redo_unsteady(block, redone) &&
                 paired_block_unsteady(rule, scores, 1.0 / 60.0,
                                       shape.waits ? paired_typical_spread(spreads) : 0.0);
      spreads.push_back(paired_block_spread(scores));
    }
    if (unsteady) ++redone;
    if (!flagged && !unsteady) {
      log_ratios.push_back(paired_block_log_ratio(block, scores));
      ++block;
    } else if (!out_of_time) {
      continue;  // repeated: same block number, not counted
    }
    const Verdict verdict = paired_step(rule, log_ratios, out_of_time, interval);
    if (verdict != Verdict::undefined) {
      result.verdict = verdict;
      result.blocks = block;
      return result;
    }
  }
}

TEST(PairedRuleSimulation, FalseDecisionsRareAndTwiceTheResolutionFound) {
  constexpr double r = paired_default_resolution;
  constexpr int tests_per_row = 2000;
  const PairedRule rule = paired_rule_make(r);
  // sigma: one score's spread. 1-1.5% is what steady half-second scores
  // showed on this shared machine between its jumps when they were still
  // judged by their ticks, whose rounding exact scores now leave out, so
  // the rows err on the noisy side; 2% with a walk and 5% disturbed scores
  // is its bad case.
  const NoiseShape quiet{0.01, Drift::none, 0.01};
  const NoiseShape walk{0.02, Drift::walk, 0.05};
  const NoiseShape sine{0.015, Drift::sine, 0.02};
  const NoiseShape walk_quiet{0.01, Drift::walk, 0.02};
  const NoiseShape steps{0.012, Drift::steps, 0.01};
  // Busy: on-CPU scores under load, measured on this machine by
  // bench/paired_load.sh (an A/A comparison of all ten tests beside two busy
  // loops per CPU, its scores waiting a median 59% of their wall time): the
  // counted blocks' on-CPU log-ratios had a robust spread (1.48 MAD) of
  // 0.023-0.052 in nine tests (median 0.033, against 0.023 for the same
  // comparison on the idle machine that day) and a standard deviation of
  // 0.034-0.10 (median 0.07): heavy tails, which t3 noise and one score in
  // ten slowed 2-8% by refilled caches stand for, and one in twenty slowed
  // 10-40%, flagged half the time. The worst, 7% with a walk, is the
  // median standard deviation taken as the core's. Such noise keeps most
  // identical builds from `same` even with the second share a busy test
  // gets, so only the false-verdict bound is required of them.
  const NoiseShape busy{0.033, Drift::none, 0.05, 0.10, true};
  const NoiseShape busy_worst{0.07, Drift::walk, 0.05, 0.10, true};
  // The blocks a test's default share of time holds here (55 s at about
  // 3.2 s a block), and twice that, for a test given time earlier ones left.
  constexpr int share = 17;
  constexpr int doubled = 2 * share;
  const struct {
    double ratio;
    NoiseShape shape;
    int cap;        // blocks until the time cap; paired_max_blocks: no time cap
    Verdict right;  // the verdict that is right; the wrong direction is false
    // A busy machine: only the false-verdict bound holds; a test may end
    // unresolved, so same and finding 2r are not required.
    bool busy = false;
  } rows[] = {
      {1.0, quiet, paired_max_blocks, Verdict::same},
      {1.0, walk, paired_max_blocks, Verdict::same},
      {1.0, sine, paired_max_blocks, Verdict::same},
      {1.0, steps, paired_max_blocks, Verdict::same},
      {1.0, walk_quiet, share, Verdict::same},
      {1.0, steps, share, Verdict::same},
      {1.0 + r, walk, paired_max_blocks, Verdict::faster},
      {1.0 / (1.0 + r), sine, paired_max_blocks, Verdict::slower},
      {1.0 / (1.0 + r), steps, paired_max_blocks, Verdict::slower},
      {1.0 + 2 * r, quiet, paired_max_blocks, Verdict::faster},
      {1.0 + 2 * r, walk, paired_max_blocks, Verdict::faster},
      {1.0 + 2 * r, sine, doubled, Verdict::faster},
      {1.0 + 2 * r, steps, doubled, Verdict::faster},
      {1.0 / (1.0 + 2 * r), walk, paired_max_blocks, Verdict::slower},
      {1.0 / (1.0 + 2 * r), walk_quiet, doubled, Verdict::slower},
      {1.0 / (1.0 + 2 * r), steps, paired_max_blocks, Verdict::slower},
      {1.0, busy, share, Verdict::same, true},
      {1.0, busy, doubled, Verdict::same, true},
      {1.0, busy_worst, doubled, Verdict::same, true},
      {1.0 / 1.03, busy, doubled, Verdict::slower, true},
      {1.0 / 1.03, busy_worst, paired_max_blocks, Verdict::slower, true},
  };
  std::mt19937_64 random(20261217);
  for (const auto& row : rows) {
    int counts[8] = {};
    long blocks = 0;
    for (int i = 0; i < tests_per_row; ++i) {
      const SimulatedTest test =
          simulate_test(rule, row.ratio, row.shape, row.cap, random);
      ++counts[static_cast<int>(test.verdict)];
      blocks += test.blocks;
    }
    const double faster =
        counts[static_cast<int>(Verdict::faster)] / double(tests_per_row);
    const double slower =
        counts[static_cast<int>(Verdict::slower)] / double(tests_per_row);
    const double same = counts[static_cast<int>(Verdict::same)] / double(tests_per_row);
    const std::string label = "ratio " + std::to_string(row.ratio) + " sigma " +
                              std::to_string(row.shape.sigma) + " drift " +
                              std::to_string(static_cast<int>(row.shape.drift)) +
                              " cap " + std::to_string(row.cap);
    std::printf("%s: faster %.4f slower %.4f same %.4f mean blocks %.1f\n", label.c_str(),
                faster, slower, same, static_cast<double>(blocks) / tests_per_row);
    // A faster or slower against the truth: at most 0.5% of tests.
    if (row.ratio >= 1.0) {
      EXPECT_LE(slower, 0.005) << label;
    }
    if (row.ratio <= 1.0) {
      EXPECT_LE(faster, 0.005) << label;
    }
    // Identical builds end `same`, not unresolved, even within one default
    // share of time: all ten tests of a comparison are `same` in most runs.
    if (row.busy) continue;
    if (row.ratio == 1.0) {
      EXPECT_GE(same, 0.99) << label;
    }
    // Twice the resolution is found, the right way, in 9 tests of 10.
    if (std::abs(std::log(row.ratio)) > 1.5 * r) {
      EXPECT_GE(row.right == Verdict::faster ? faster : slower, 0.90) << label;
    }
  }
}

}  // namespace
