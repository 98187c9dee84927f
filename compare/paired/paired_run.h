// The paired comparison of two quorvex builds: both started as workers,
// checked to do the same work, then every enabled test measured in blocks
// of interleaved scores until the paired rule decides it. One result
// structure that the table, CSV, JSON record and page all show.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compare/common/compare.h"
#include "compare/paired/paired_rule.h"
#include "record/build_info.h"
#include "record/machine_info.h"

// Defaults measured on the quiet 2-core development machine (see the
// README's paired section). A score of 0.5 s is one pass at most tests'
// calibrated counts (about 0.6 s, 60 ticks of the 1/100 s clock). Side by
// side on three tests, 1 s scores took 1.25 s each and left 6-8 counted
// blocks a minute against 17-19, with no smaller spread between a block's
// scores (1.0-2.0% against 1.2-1.7%), and more of their longer blocks were
// unsteady: the machine's speed jumps are what limits it, not the rounding.
inline constexpr double paired_default_score_seconds = 0.5;
// Each test's share of the time, seconds: a test that stops early passes
// what it left to the tests after it, shared equally, so steady tests that
// decide at the first looks give the unsteady ones more blocks; a test
// undecided after its share goes on in a second round with what all the
// tests left (paired_run). Ten tests
// take about 10 x 55 s plus their calibrations and the two validations
// (about 40 s here), under two sequential default runs here (about
// 300-440 s each). 55 s holds about 17 blocks: past the 16 block look, the
// first where faster or slower can be decided.
inline constexpr double paired_default_max_seconds = 55.0;
// Deadlines for one reply, in seconds: hello, identity and quit are
// instant; validate runs every self-check and calibrate a whole search,
// each a few seconds at default sizes; a score takes its seconds plus the
// probe and one pass, which at most sizes is far below a minute.
inline constexpr double paired_quick_deadline = 30.0;
inline constexpr double paired_long_deadline = 600.0;
inline constexpr double paired_score_deadline = 120.0;

struct PairedOptions {
  std::string path_a, path_b;
  std::vector<std::string> command_files;  // given to both workers
  double resolution = paired_default_resolution;
  double max_seconds = paired_default_max_seconds;  // per test, shared on
  double score_seconds = paired_default_score_seconds;
  double reply_timeout = 0.0;  // > 0: every reply's deadline (for tests)
  // Use blocks with a disturbed score, or unsteady ones, instead of
  // repeating them: on a machine so busy that nearly every score is
  // disturbed, the robust estimate copes with them better than endless
  // repeats do.
  bool keep_disturbed = false;
  int cpu = -2;  // -2: the first CPU we may use that no other paired run holds; -1: not pinned
  // Verdicts that make the exit status 4 (--fail-on), indexed by Verdict.
  bool fail_on[7] = {};
};

// A score judged by its on-CPU time still counts as disturbed, and its
// block is redone, for what on-CPU time does not remove: steal of at least
// this share of its wall time (where the kernel counts stolen time in the
// thread's own time, it is inside the on-CPU seconds), the share at which
// a worker already flags a score disturbed...
inline constexpr double paired_most_steal_share = 0.10;
// ...and a score that ran (was not kept waiting for a CPU) less than this
// share of its wall time: it was cut into so many short slices that
// refilling the caches after each, which the on-CPU seconds include, may
// dominate. Two busy loops per CPU leave a worker pinned to one CPU about
// a third of it, which must still count; a busy machine's scores waited a
// median 46% of their time.
inline constexpr double paired_least_cpu_share = 0.25;

// A block judged by on-CPU time waited for a CPU when one of its scores
// spent more than this share of its wall time waiting (the share at which
// a worker flags a score disturbed): its unsteady limit then also follows
// the test's typical spread (paired_block_unsteady).
inline constexpr double paired_waited_share = 0.10;

// Who a worker is, from its hello and identity replies.
struct PairedBuild {
  std::string path;
  std::string version, revision;
  BuildInfo build;      // every fact a record's build block holds
  MachineInfo machine;  // the CPU model and count the worker saw
  std::string work;  // the identity of its work, over every check
  struct Check {
    std::string test;  // key
    std::string hash;
  };
  std::vector<Check> checks;  // in table order
};

// Every score the comparison made, in the order made.
struct PairedScore {
  std::string test;  // key
  // warm-up: the discarded first pair; counted: a block the rule used;
  // repeated: a block redone because one of its scores was disturbed;
  // unsteady: a block redone because one build's two scores in it
  // disagreed (paired_block_unsteady).
  enum class Use { warm_up, counted, repeated, unsteady } use = Use::counted;
  int block = 0;     // counted blocks before it (the block it belongs to)
  int position = 0;  // 0-3 in its block (0-1 in the warm-up pair)
  bool is_b = false;
  std::int64_t count = 0;
  double seconds = 0.0;  // the seconds asked for
  double score = 0.0;
  // All the passes' work over their unrounded time (the worker's `exact`),
  // 0 when the worker gave none. A block whose four scores all have one is
  // judged by these, otherwise by `score`.
  double exact = 0.0;
  // The on-CPU seconds of exactly its timed passes and the same work over
  // them (the worker's `cpu` and `oncpu`), 0 when the worker gave none. A
  // block whose four scores all have one is judged by these.
  double cpu = 0.0, oncpu = 0.0;
  std::int64_t ticks = 0;
  double wall = 0.0;
  bool has_probe = false, has_disturbance = false;
  double probe = 0.0, disturbance = 0.0;
  // Seconds of the wall time spent waiting for a CPU, stolen by the host,
  // and stopped; negative when the OS does not give them.
  double wait = -1.0, steal = -1.0, stopped = -1.0;
  bool disturbed = false;  // the worker's flag: 10% or more of the wall time lost
};

// The share of a score's wall time it was not kept waiting for a CPU:
// 1 - wait / wall. Not its on-CPU seconds over its wall time: those cover
// only the timed passes and the wall time the whole score, so a test with
// much untimed set-up (LU copies its matrices between passes) would look
// short of a CPU on a quiet machine. A worker that gives no waiting time:
// the on-CPU seconds over the wall time, which errs low. 1 without a wall
// time.
double paired_running_share(const PairedScore& score);

// Whether a block holding `score` is redone: when the block is judged by
// on-CPU scores, only for what on-CPU time does not remove (see
// paired_most_steal_share and paired_least_cpu_share); otherwise when the
// worker flagged it disturbed.
bool paired_score_redone(const PairedScore& score, bool on_cpu);

struct PairedTest {
  std::string key;
  std::string name;  // as reports print it
  bool is_float = false;
  std::int64_t count = 0;
  std::string sizes;
  // Arithmetic means of the counted scores judged; none without a block.
  bool has_means = false;
  double mean_a = 0.0, mean_b = 0.0;
  bool on_cpu = false;  // its counted blocks were judged by on-CPU scores
  // Scores in redone blocks that were disturbed, by what took the most of
  // their wall time: waiting for a CPU, the host's steal, stopped; and
  // those whose on-CPU share was too small.
  int disturbed_wait = 0, disturbed_steal = 0, disturbed_stopped = 0, short_on_cpu = 0;
  int scores = 0;  // scores made in blocks (warm-up pairs not counted)
  std::vector<double> log_ratios;     // one per counted block
  // paired_block_spread of each block taken that no disturbed score had
  // redone, counted or unsteady: the test's own noise on this machine now.
  std::vector<double> spreads;
  int repeated = 0;  // blocks redone, for either reason
  int unsteady = 0;  // of them, redone because unsteady
  int waited = 0;    // blocks taken in which a score waited for a CPU (paired_waited_share)
  double share = 0.0;  // the seconds the test was given
  RatioInterval interval;  // the shown interval (paired_intervals)
  Verdict verdict = Verdict::undefined;  // undefined: no block finished
  // Unresolved: about the blocks same would take at the spread seen
  // (paired_blocks_for_same), 0 when it cannot be told.
  int same_blocks = 0;
  double seconds = 0.0;                  // wall time spent on the test
};

struct PairedResult {
  PairedBuild a, b;
  double resolution = paired_default_resolution;
  double max_seconds = paired_default_max_seconds;
  double score_seconds = paired_default_score_seconds;
  int cpu = -1;  // the CPU both workers were pinned to, -1 when not
  // The CPU was held by another paired run all the same (every CPU we may
  // use was held, or --cpu named a held one).
  bool cpu_shared = false;
  // The machine was busy before the first test: load or runnable tasks
  // above its CPUs. The sentence said on standard error, "" when quiet.
  std::string busy;
  // Seconds added to the second round because tests still undecided had
  // waited for a CPU in most of their blocks (paired_busy_allowance).
  double busy_seconds = 0.0;
  bool keep_disturbed = false;
  std::vector<PairedTest> tests;  // finished or stopped, in run order
  std::vector<PairedScore> scores;
  RatioInterval integer_overall, float_overall;
  // Why the comparison ended early, empty when it ran to the end.
  std::string stopped;
  int signal_number = 0;  // the SIGINT or SIGTERM that stopped it
};

// What the run reports while it goes: progress lines on a terminal.
struct PairedProgress {
  bool show = false;  // standard error is a terminal
};

// The time a busy machine adds: each test still undecided after its share
// whose scores waited for a CPU in most of its blocks adds one more
// --max-seconds to what the second round shares. A busy machine's scores
// are noisier even by on-CPU time, so the same answer needs more blocks;
// with this a comparison on a busy machine takes at most twice its time on
// a quiet one, and a quiet one never more than before.
double paired_busy_allowance(const std::vector<const PairedTest*>& undecided,
                             double max_seconds);

// How busy the machine is now, from /proc/loadavg: "" when the one-minute
// load and the runnable tasks (this process left out) are at most `cpus`,
// else the sentence that says so. `loadavg` is the file's text.
std::string paired_busy_text(const std::string& loadavg, int cpus);

// How a run ended: the comparison done (0), refused or failed (1), stopped
// by a signal (its exit status).
struct PairedOutcome {
  int status = 0;
  std::string message;  // the refusal or failure, for standard error
};

// Runs the comparison; fills `result` with what finished, also when it
// ends early.
PairedOutcome paired_run(const PairedOptions& options, const PairedProgress& progress,
                         PairedResult& result);

// The overall ratios from the finished tests (paired_overall per group).
void paired_fill_overall(const PairedRule& rule, PairedResult& result);
