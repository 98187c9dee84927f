// The paired comparison's statistics: blocks of four interleaved scores of
// two builds, each giving one log-ratio, and the rule that stops a test and
// gives its verdict from the blocks so far. Pure functions over doubles.
#pragma once

#include <vector>

#include "compare/common/compare.h"

// A block is four scores in the order A B B A (even blocks) or B A A B (odd
// blocks): the mirrored order cancels a linear drift of the machine's speed
// within a block, and alternating the two orders cancels, over pairs of
// blocks, what a curved drift leaves.
inline constexpr int paired_block_size = 4;

// Whether position `position` (0 to 3) of block `block` (0, 1, ...) is B's.
bool paired_is_b(int block, int position);

// The block's log-ratio d = mean(ln B) - mean(ln A) over its four scores,
// given in run order; positive when B is faster. Every score must be > 0.
double paired_block_log_ratio(int block, const double scores[paired_block_size]);

// The decision looks: the rule judges a test only after these block counts
// (and once more when the test's time runs out). Judging after every block
// would make the chance of a false decision grow with every look; a short
// fixed schedule bounds it by the sum of the looks' levels. The first look
// comes at 8 blocks, the fewest with an interval at the level of `same`
// (8 blocks all on one side have a two-sided chance of 2 / 2^8 < 0.01);
// `faster` and `slower` are judged from the 12 block look on. The counts
// grow by about 1.5, so a test that needs twice the blocks costs at most
// one look more. On this development machine a block of half-second scores
// takes about 3.2 s, so a test's default share of time reaches the 16 block
// look and, when earlier tests left it time, the 24 block one.
inline constexpr int paired_looks[] = {8, 12, 16, 24, 32, 48, 64, 96};

// The first look that can decide faster or slower. A look that cannot
// spends none of their error chance: at the level left to the later looks
// (below), 12 blocks all on one side are the fewest that can exclude 1.
inline constexpr int paired_first_decision_look = 12;

// The largest number of blocks a test runs: the last look.
inline constexpr int paired_max_blocks = 96;

// The chance of a false faster or slower over all looks of one test, two
// sided: 0.4%, under the 0.5% promised, leaving room for what the
// interleaving does not cancel (a drift with curvature inside a block).
// Split evenly over the scheduled looks that can decide, from 12 blocks on,
// plus the one at the time cap (Bonferroni): each look's interval has level
// 1 - 0.004 / 8 = 0.9995, and 12 blocks on one side have a two-sided chance
// of 2 / 2^12 = 0.00049 below the 0.0005.
inline constexpr double paired_false_decision = 0.004;

// `same` is a different claim: that the builds do not differ by as much as
// 2r, the difference the comparison promises to find. Its error is calling
// `same` when they do, and the interval it is judged by is the 99% one (each
// end 0.5%, as an equivalence test of two one-sided tests at 0.5% each): at
// a true difference of 2r a look says `same` with a chance of at most 0.5%.
// The margin is 2r and not r because two identical builds must end `same`,
// not `unresolved`, within a test's share of time: on the noisy machine this
// was built on, an interval within 1% of 1 needed 25-40 blocks, one within
// 2% the 8-16 a share holds. A difference between r and 2r may end either
// way; one of 2r is found, one of 0 is `same`.
// The 99% interval is also the one the tables show: it lies inside the
// looks' interval, so a `faster` or `slower` row's interval excludes 1 too.
inline constexpr double paired_same_alpha = 0.01;

// The default resolution: a difference of 2%, twice it, is what a test
// finds, and "same" needs the whole interval within 2%.
inline constexpr double paired_default_resolution = 0.01;

struct PairedRule {
  double resolution = paired_default_resolution;  // r: same within [1/(1+2r), 1+2r]
  double look_alpha = 0.0;  // two-sided level of each look's decision interval
  double look_z = 0.0;      // the normal quantile of that level
  double same_z = 0.0;      // the normal quantile of paired_same_alpha
  // For n blocks: the rank C (1-based) of the Walsh average that bounds the
  // interval, 0 when no interval exists at that level; `critical` at the
  // looks' level, `same_critical` at paired_same_alpha.
  std::vector<int> critical;
  std::vector<int> same_critical;
};

// The rule at resolution `resolution` (> 0): the levels and the critical
// ranks for 1 to paired_max_blocks blocks, computed once.
PairedRule paired_rule_make(double resolution);

// Whether `blocks` is one of paired_looks.
bool paired_is_look(int blocks);

// The intervals of the ratio exp(d) from the blocks' log-ratios: the
// Hodges-Lehmann estimate (median of the Walsh averages (d_i + d_j) / 2,
// i <= j) with the Wilcoxon signed-rank intervals at the level of `same`
// (`shown`) and at the looks' level (`decision`). Both hold under any
// symmetric noise, heavy tails included, and a few wild blocks move them
// little. An interval's defined is false when there are too few blocks
// for it (ratio is still the estimate when any).
void paired_intervals(const PairedRule& rule, const std::vector<double>& log_ratios,
                      RatioInterval& shown, RatioInterval& decision);

// The shown interval alone (the progress line's).
RatioInterval paired_interval(const PairedRule& rule,
                              const std::vector<double>& log_ratios);

// The upper end of the band `same` needs, 1 + 2r; its lower end is the
// reciprocal.
double paired_same_upper(const PairedRule& rule);

// The verdict: same when `shown` lies wholly within [1/(1+2r), 1+2r] (no
// difference as large as the one the comparison finds, even when it excludes
// 1), else faster or slower when `decision` excludes 1, else undefined (go on).
Verdict paired_decide(const PairedRule& rule, const RatioInterval& shown,
                      const RatioInterval& decision);

// How far a block's two scores of one build disagree: the larger of
// |ln| of their ratios over the two builds (in either order the outer pair
// is one build's, the inner pair the other's). Every score must be > 0.
double paired_block_spread(const double scores[paired_block_size]);

// How many times the test's typical spread a block's spread must exceed to
// be unsteady, and the blocks a test must have taken before its typical
// spread is trusted. The median spread of a score's own noise is about
// 1.6 times that noise's standard deviation, so three medians is some five
// deviations: noise alone seldom reaches it, a step in the machine's speed
// does.
inline constexpr double paired_unsteady_typicals = 3.0;
inline constexpr int paired_typical_least_blocks = 3;

// A block whose two scores of one build disagree by more than the rule
// tolerates: the machine's speed changed inside it. A B B A cancels a
// steady drift, but a step between the first two or the last two scores
// moves the block's ratio by half the step, so such a block is repeated,
// like a disturbed one. The limit is the larger of two:
// - twice the resolution plus two ticks' worth of the scores' rounding
//   (`tick` = 1 / the fewest ticks of a score in the block, 0 when
//   unknown): at half-second scores and 1% about 5%, what a quiet machine
//   needs;
// - in a block whose scores waited for a CPU (judged by on-CPU time),
//   paired_unsteady_typicals times `typical`, the median spread of the
//   test's blocks taken so far on this machine (the caller passes 0 for a
//   block that did not wait, and it is 0 while there are fewer than
//   paired_typical_least_blocks). A busy machine's scores disagree more
//   even by on-CPU time (other tasks' traffic in the caches and memory,
//   which on-CPU time includes): there half the blocks passed the fixed
//   limit, so half the test's time went on repeats of blocks no worse than
//   the ones kept. Measured against the test's own noise, only a step that
//   stands out from it is repeated. A quiet machine keeps the fixed limit:
//   its steps (another tenant of the host coming and going) show in no
//   figure, and its typical spread would let the smaller ones in.
// Which blocks it drops does not depend on B's speed against A's, only on
// each build's agreement with itself, so it leaves the ratio's estimate as
// it is.
bool paired_block_unsteady(const PairedRule& rule, const double scores[paired_block_size],
                           double tick, double typical);

// The typical spread of `spreads` (the spreads of a test's blocks so far):
// their median, 0 while there are fewer than paired_typical_least_blocks.
double paired_typical_spread(std::vector<double> spreads);

// Whether an unsteady block is redone, given the test's `counted` blocks and
// the unsteady ones it has `redone` so far: only while those are fewer than
// the counted ones plus two. On a machine whose speed changes all the time,
// redoing every unsteady block would leave too few counted blocks for any
// decision in a test's time (faster and slower need 12); past the limit an
// unsteady block counts like any other, and the robust estimate copes. The
// limit was half the counted ones plus one; but the blocks it let in were
// the wild ones (one build's two scores 20-35% apart, here, while the speed
// jumped), each of which widens the interval more than the time its redo
// costs, and a test short of time now goes on with what the others left.
// The limit, like the test, does not depend on B's speed against A's.
bool paired_redo_unsteady(int counted, int redone);

// About how many counted blocks a test needs for `same`, from its shown
// interval over `blocks` blocks: each end's distance from the estimate in
// logs shrinks as one over the root of the blocks, so the interval fits the
// band once blocks * (distance / room)^2 are counted for the end that needs
// more, where room is what the band leaves on that side of the estimate.
// 0 when no interval is defined or the estimate lies outside the band (a
// difference may be there; more blocks would not make it `same`). An
// estimate for the notes, not part of the rule: the critical ranks narrow a
// little as blocks are added, so from few blocks it errs high.
int paired_blocks_for_same(const PairedRule& rule, const RatioInterval& shown, int blocks);

// One step of the stopping rule after each counted block: at a look, or
// when `out_of_time` (the test's time cap is spent), the intervals are
// judged; a decided verdict stops the test. At paired_max_blocks or out of
// time without a decision the verdict is unresolved. Otherwise undefined:
// run another block. When judged, `interval` gets the shown interval; between
// looks it is left as it was (the intervals cost n^2 / 2 averages, so they
// are not computed after every block).
Verdict paired_step(const PairedRule& rule, const std::vector<double>& log_ratios,
                    bool out_of_time, RatioInterval& interval);

// One test's result for the overall ratio.
struct PairedTestRatio {
  bool is_float = false;
  RatioInterval interval;
};

// The overall ratio of a group (integer or floating-point tests): the
// geometric mean of the tests' ratios with a 95% interval. Each test's
// standard error in logs is its shown interval's half-width over that
// level's z; the group's is their root sum of squares over the number of tests.
// Undefined when the group has no test or a test of it has no interval.
RatioInterval paired_overall(const PairedRule& rule,
                             const std::vector<PairedTestRatio>& tests, bool is_float);
