// The paired comparison's driver: start and check both workers, then per
// test calibrate, warm up and run blocks until the rule decides, stopping
// cleanly on a signal or a failed worker with what finished kept.
#include "compare/paired/paired_run.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "compare/paired/paired_session.h"
#include "record/record_format.h"
#include "support/affinity.h"
#include "support/interrupt.h"

namespace {

// The two things on-CPU time does not remove (paired_most_steal_share and
// paired_least_cpu_share): the host's steal, and too small a share of
// running. A score without a wall time has neither.
bool stolen(const PairedScore& score) {
  return score.wall > 0.0 && score.steal >= paired_most_steal_share * score.wall;
}

bool short_on_cpu(const PairedScore& score) {
  return paired_running_share(score) < paired_least_cpu_share;
}

// Counts a redone score under what took it: an on-CPU share too small, or
// the largest of its waiting, steal and stopped seconds.
void count_disturbance(PairedTest& test, const PairedScore& score, bool on_cpu) {
  if (on_cpu && short_on_cpu(score) && !stolen(score)) {
    ++test.short_on_cpu;
  } else if (score.steal >= score.wait && score.steal >= score.stopped && score.steal > 0.0) {
    ++test.disturbed_steal;
  } else if (score.stopped > score.wait) {
    ++test.disturbed_stopped;
  } else {
    ++test.disturbed_wait;
  }
}

double mean_of(const std::vector<double>& values) {
  double sum = 0.0;
  for (double value : values) sum += value;
  return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
}

// A test under way: its result so far and the scores its means come from.
// A test may run in two rounds (see paired_run), so this outlives one call.
struct TestRun {
  PairedTest test;
  std::vector<double> scores_a, scores_b;
  bool waiting = false;  // its share spent undecided: it goes on in the second round
};

// Ends a test with the means of its scores and the verdict `decided`; an
// undefined one is judged as the test stands, the rule's last look (and
// stays undefined when no block counted: the test gets no row).
void finish_run(const PairedRule& rule, TestRun& run, Verdict decided) {
  PairedTest& test = run.test;
  run.waiting = false;
  test.has_means = !run.scores_a.empty() && !run.scores_b.empty();
  test.mean_a = mean_of(run.scores_a);
  test.mean_b = mean_of(run.scores_b);
  test.verdict = decided;
  if (decided == Verdict::undefined && !test.log_ratios.empty()) {
    test.verdict = paired_step(rule, test.log_ratios, true, test.interval);
  }
  if (test.verdict == Verdict::unresolved) {
    test.same_blocks = paired_blocks_for_same(rule, test.interval,
                                              static_cast<int>(test.log_ratios.size()));
  }
}

// How a block is used: judged by which kind of score, and whether it is
// redone instead of counted.
struct BlockUse {
  bool on_cpu = true;
  bool disturbed = false;
  bool unsteady = false;
  bool redo = false;
};

// Weighs a block of scores: the values its ratio is taken from (into
// `values`), and whether a disturbed or unsteady score has it redone. Each
// score is kept in the result, marked as used.
BlockUse weigh_block(PairedSession& session, const PairedRule& rule, PairedTest& test,
                     PairedScore (&block_scores)[paired_block_size],
                     double (&values)[paired_block_size], std::int64_t fewest_ticks) {
  // On-CPU scores when all four have one: time spent waiting for a CPU or
  // stopped belongs to neither build, and on-CPU time leaves it out. Else
  // exact scores when all four have one (both builds time exactly), else
  // the tick scores, so a block never mixes two kinds.
  BlockUse use;
  bool exact = true;
  bool waited = false;
  for (const PairedScore& score : block_scores) {
    use.on_cpu &= score.oncpu > 0.0;
    exact &= score.exact > 0.0;
    waited |= score.wait > paired_waited_share * score.wall;
  }
  for (int position = 0; position < paired_block_size; ++position) {
    const PairedScore& score = block_scores[position];
    values[position] = use.on_cpu ? score.oncpu : exact ? score.exact : score.score;
    const bool redone = paired_score_redone(score, use.on_cpu);
    use.disturbed |= redone;
    if (redone) count_disturbance(test, score, use.on_cpu);
  }
  test.scores += paired_block_size;
  if (waited) ++test.waited;
  if (!use.disturbed) {
    // The typical spread is of the blocks before this one, so a wild block
    // does not raise the limit it is judged by.
    const double typical = use.on_cpu && waited ? paired_typical_spread(test.spreads) : 0.0;
    use.unsteady =
        paired_redo_unsteady(static_cast<int>(test.log_ratios.size()), test.unsteady) &&
        paired_block_unsteady(rule, values, fewest_ticks > 0 ? 1.0 / fewest_ticks : 0.0,
                              typical);
    test.spreads.push_back(paired_block_spread(values));
  }
  use.redo = (use.disturbed || use.unsteady) && !session.options.keep_disturbed;
  for (PairedScore& score : block_scores) {
    score.use = !use.redo       ? PairedScore::Use::counted
                : use.disturbed ? PairedScore::Use::repeated
                                : PairedScore::Use::unsteady;
    session.result.scores.push_back(score);
  }
  return use;
}

// The warm-up pair: caches, page tables and the CPU's clock settle on this
// test's work before anything counts (again in a second round, after the
// other tests' work). False with `failure` when a worker fails.
bool warm_up(PairedSession& session, PairedTest& test, int block, std::string& failure) {
  for (int side = 0; side < 2; ++side) {
    PairedScore score;
    if (!paired_score_once(session, side, test, score, failure)) return false;
    score.use = PairedScore::Use::warm_up;
    score.block = block;
    score.position = side;
    session.result.scores.push_back(score);
  }
  return true;
}

// Where taking a block's scores ended.
enum class BlockTaken { scored, stopped, failed };

// Takes the four scores of block `block` in its order from fresh workers;
// stops between scores when a signal came.
BlockTaken take_block(PairedSession& session, PairedTest& test, int block,
                      PairedScore (&block_scores)[paired_block_size],
                      std::int64_t& fewest_ticks, std::string& failure) {
  if (interrupt_pending() != 0) return BlockTaken::stopped;
  if (!paired_renew_workers(session, test, failure)) return BlockTaken::failed;
  for (int position = 0; position < paired_block_size; ++position) {
    if (interrupt_pending() != 0) return BlockTaken::stopped;
    const int side = paired_is_b(block, position) ? 1 : 0;
    PairedScore& score = block_scores[position];
    if (!paired_score_once(session, side, test, score, failure)) return BlockTaken::failed;
    score.block = block;
    score.position = position;
    if (position == 0 || score.ticks < fewest_ticks) fewest_ticks = score.ticks;
  }
  return BlockTaken::scored;
}

// Runs one test for `share` more seconds, or to its verdict. At the end of
// the share an undecided test is judged as it stands (the rule's last look)
// when `last_round`; otherwise it is left undecided, to go on in the second
// round, and that is no look. False with `failure` when a worker fails;
// `interrupted` when a signal came (the test is then judged as it stands).
bool run_share(PairedSession& session, const PairedRule& rule, TestRun& run, double share,
               bool last_round, bool& interrupted, std::string& failure) {
  PairedTest& test = run.test;
  const auto start = std::chrono::steady_clock::now();
  const double seconds_before = test.seconds;
  test.share += share;
  // A test that ends without a decision (out of time, stopped, a worker
  // failed) is judged as it stands: the rule counts that as its last look.
  auto finish = [&](Verdict decided) {
    test.seconds = seconds_before + paired_seconds_since(start);
    finish_run(rule, run, decided);
  };
  // Its share spent undecided in the first round: no look, it goes on later.
  auto wait = [&] {
    test.seconds = seconds_before + paired_seconds_since(start);
    run.waiting = true;
  };
  int block = static_cast<int>(test.log_ratios.size());
  const auto left = [&] { return share - paired_seconds_since(start); };
  session.show_progress(test, rule, left());
  if (!warm_up(session, test, block, failure)) {
    finish(Verdict::undefined);
    return false;
  }
  while (true) {
    PairedScore block_scores[paired_block_size];
    double values[paired_block_size];
    std::int64_t fewest_ticks = 0;
    const BlockTaken taken = take_block(session, test, block, block_scores, fewest_ticks,
                                        failure);
    // A signal stops the test between scores, judged as it stands.
    interrupted = taken == BlockTaken::stopped;
    if (taken != BlockTaken::scored) {
      finish(Verdict::undefined);
      return taken == BlockTaken::stopped;
    }
    const BlockUse use = weigh_block(session, rule, test, block_scores, values, fewest_ticks);
    const bool out_of_time = paired_seconds_since(start) >= share;
    if (use.redo) {
      ++test.repeated;
      if (use.unsteady) ++test.unsteady;
      session.show_progress(test, rule, left());
      if (!out_of_time) continue;
      // Every block redone until the time ran out: still a row, with no
      // ratio, so the table says so instead of leaving the test out.
      if (last_round) {
        finish(test.log_ratios.empty() ? Verdict::unresolved : Verdict::undefined);
      } else {
        wait();
      }
      return true;
    }
    for (int position = 0; position < paired_block_size; ++position) {
      (block_scores[position].is_b ? run.scores_b : run.scores_a).push_back(values[position]);
    }
    test.log_ratios.push_back(paired_block_log_ratio(block, values));
    test.on_cpu = use.on_cpu;
    ++block;
    session.show_progress(test, rule, left());
    const Verdict verdict =
        paired_step(rule, test.log_ratios, out_of_time && last_round, test.interval);
    if (verdict != Verdict::undefined) {
      finish(verdict);
      return true;
    }
    if (out_of_time && !last_round) {
      wait();
      return true;
    }
  }
}

// How busy the machine is before the first test, or "" when it is quiet.
std::string busy_text() {
  // QUORVEX_TEST_LOADAVG_FILE: another file in its place, for the tests.
  const char* planted = std::getenv("QUORVEX_TEST_LOADAVG_FILE");
  std::ifstream loadavg(planted != nullptr && *planted != '\0' ? planted : "/proc/loadavg");
  std::stringstream text;
  text << loadavg.rdbuf();
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  return paired_busy_text(text.str(), cpus > 0 ? static_cast<int>(cpus) : 0);
}

// Time a test leaves unused passes to the tests after it, shared equally
// among them (tests the command files switch off included, since which
// those are shows only when they are reached). A test still undecided when
// its share is spent waits for the second round, which shares among those
// tests, in order and passed on alike, the time all the tests left unused,
// plus what a busy machine adds (paired_busy_allowance): the comparison
// never takes longer than every test's --max-seconds together on a quiet
// machine, twice that on a busy one, and a noisy test early in the order
// gets what the steady ones after it did not need.
//
// The first round: each test in order for its share; the time left unused
// in `left_over`. False when the comparison stops (a worker failed, a
// signal came).
bool first_round(PairedSession& session, const PairedRule& rule,
                 std::vector<TestRun>& runs, double& left_over, std::string& failure) {
  const PairedResult& result = session.result;
  const int checks = static_cast<int>(result.a.checks.size());
  for (int index = 0; index < checks; ++index) {
    if (interrupt_pending() != 0) return true;
    TestRun run;
    run.test.key = result.a.checks[static_cast<std::size_t>(index)].test;
    paired_name_test(run.test);
    bool skip = false;
    if (!paired_calibrate(session, run.test, skip, failure)) return true;
    if (skip) continue;
    const double passed_on = left_over / (checks - index);
    left_over -= passed_on;
    const double share = session.options.max_seconds + passed_on;
    bool interrupted = false;
    const bool going =
        run_share(session, rule, run, share, false, interrupted, failure) && !interrupted;
    left_over += std::max(0.0, share - run.test.seconds);
    runs.push_back(std::move(run));
    if (!going) return false;
  }
  return true;
}

// The second round: the tests still undecided share what the first left
// unused, each judged at the end of it.
void second_round(PairedSession& session, const PairedRule& rule,
                  std::vector<TestRun>& runs, double left_over, bool going,
                  std::string& failure) {
  std::vector<TestRun*> waiting;
  std::vector<const PairedTest*> undecided;
  for (TestRun& run : runs) {
    if (!run.waiting) continue;
    waiting.push_back(&run);
    undecided.push_back(&run.test);
  }
  session.result.busy_seconds =
      going ? paired_busy_allowance(undecided, session.options.max_seconds) : 0.0;
  left_over += session.result.busy_seconds;
  for (std::size_t i = 0; i < waiting.size(); ++i) {
    TestRun& run = *waiting[i];
    const double passed_on = left_over / static_cast<double>(waiting.size() - i);
    left_over -= passed_on;
    // Too little time for a block: judged as it stands, the last look,
    // and a row even without a counted block, as at the end of its time.
    if (!going || passed_on < paired_block_size * session.options.score_seconds) {
      left_over += passed_on;
      finish_run(rule, run,
                 run.test.log_ratios.empty() ? Verdict::unresolved : Verdict::undefined);
      continue;
    }
    const double seconds_before = run.test.seconds;
    bool interrupted = false;
    going = run_share(session, rule, run, passed_on, true, interrupted, failure) &&
            !interrupted;
    left_over += std::max(0.0, passed_on - (run.test.seconds - seconds_before));
  }
}

}  // namespace

double paired_busy_allowance(const std::vector<const PairedTest*>& undecided,
                             double max_seconds) {
  double seconds = 0.0;
  for (const PairedTest* test : undecided) {
    const int taken = static_cast<int>(test->log_ratios.size()) + test->repeated;
    if (2 * test->waited > taken) seconds += max_seconds;
  }
  return seconds;
}

double paired_running_share(const PairedScore& score) {
  if (!(score.wall > 0.0)) return 1.0;
  if (score.wait >= 0.0) return 1.0 - score.wait / score.wall;
  return score.cpu / score.wall;
}

bool paired_score_redone(const PairedScore& score, bool on_cpu) {
  if (!on_cpu) return score.disturbed;
  return stolen(score) || short_on_cpu(score);
}

std::string paired_busy_text(const std::string& loadavg, int cpus) {
  // "0.52 0.58 0.59 2/1197 12345": the one-minute load, then runnable/all.
  std::istringstream in(loadavg);
  double load = 0.0;
  double five = 0.0;
  double fifteen = 0.0;
  std::string tasks;
  if (!(in >> load >> five >> fifteen >> tasks)) return "";
  long runnable = 0;
  const std::size_t slash = tasks.find('/');
  if (slash != std::string::npos) runnable = std::strtol(tasks.c_str(), nullptr, 10) - 1;
  if (cpus <= 0 || (load <= cpus && runnable <= cpus)) return "";
  char text[320];
  std::snprintf(text, sizeof text,
                "the machine is busy before the first test (load %.2f, %ld other runnable "
                "tasks, %d CPUs): scores are judged by their on-CPU time where the workers "
                "give it, but blocks may be repeated and tests left unresolved; a quieter "
                "machine decides sooner",
                load, std::max(0L, runnable), cpus);
  return text;
}

void paired_fill_overall(const PairedRule& rule, PairedResult& result) {
  std::vector<PairedTestRatio> ratios;
  for (const PairedTest& test : result.tests) {
    if (test.verdict != Verdict::undefined)
      ratios.push_back({test.is_float, test.interval});
  }
  result.integer_overall = paired_overall(rule, ratios, false);
  result.float_overall = paired_overall(rule, ratios, true);
  // A group's index stands for the whole group, as a run's index does: with
  // a test of it not compared (switched off, or no block counted) it is n/a.
  // The group's tests are those the workers have (their identity lists every
  // test, enabled or not).
  for (const PairedBuild::Check& check : result.a.checks) {
    PairedTest named;
    named.key = check.test;
    paired_name_test(named);
    bool compared = false;
    for (const PairedTest& test : result.tests) {
      compared |= test.key == check.test && test.interval.defined;
    }
    if (!compared) (named.is_float ? result.float_overall : result.integer_overall) = {};
  }
}

namespace {

// The CPU both workers are pinned to: --cpu's, or the first this process
// may use that no other paired run holds. A CPU held all the same (every
// one held, or --cpu named a held one) is warned about and recorded as
// shared. Returns the lock's descriptor, or a negative number when none is
// held.
int choose_cpu(const PairedOptions& options, PairedResult& result) {
  result.cpu = options.cpu;
  if (options.cpu == -1) return -1;
  const char* directory = std::getenv("QUORVEX_CPU_LOCK_DIR");
  const std::string where = directory != nullptr && *directory != '\0' ? directory : "/tmp";
  std::vector<int> candidates;
  if (options.cpu >= 0) {
    candidates.push_back(options.cpu);
  } else {
    candidates = affinity_cpus();
    if (candidates.empty()) {
      result.cpu = -1;
      return -1;
    }
  }
  for (int cpu : candidates) {
    const int lock = affinity_lock(cpu, where);
    if (lock == -1) continue;  // held by another paired run
    result.cpu = cpu;
    return lock;  // held, or -2: no lock can be taken here, so none is shared knowingly
  }
  result.cpu = candidates.front();
  result.cpu_shared = true;
  std::fprintf(stderr,
               "quorvex-compare: warning: CPU %d is held by another paired run (%s); both "
               "will measure on it and slow each other down\n",
               result.cpu,
               options.cpu >= 0 ? "--cpu named it" : "every CPU this process may use is held");
  return -1;
}

}  // namespace

PairedOutcome paired_run(const PairedOptions& options, const PairedProgress& progress,
                         PairedResult& result) {
  PairedSession session{
      options,
      progress,
      result,
      {{"A", options.path_a, -1, -1, -1, {}}, {"B", options.path_b, -1, -1, -1, {}}},
      false};
  result.resolution = options.resolution;
  result.max_seconds = options.max_seconds;
  result.score_seconds = options.score_seconds;
  result.keep_disturbed = options.keep_disturbed;
  const int lock = choose_cpu(options, result);
  const PairedRule rule = paired_rule_make(options.resolution);
  // A worker that dies must not end us with SIGPIPE mid-write.
  signal(SIGPIPE, SIG_IGN);
  interrupt_catch();

  PairedOutcome outcome;
  auto stop_all = [&](bool polite) {
    session.clear_progress();
    for (WorkerProcess& worker : session.workers) worker_stop(worker, polite);
  };
  // Said before the first test, and kept in the record.
  result.busy = busy_text();
  if (!result.busy.empty()) std::fprintf(stderr, "quorvex-compare: %s\n", result.busy.c_str());
  std::string failure;
  if (paired_start_worker(session, 0, "", failure) &&
      paired_start_worker(session, 1, "", failure) &&
      paired_read_build(session, 0, result.a, failure) &&
      paired_read_build(session, 1, result.b, failure) && paired_same_work(result, failure) &&
      paired_validate(session, 0, failure) && paired_validate(session, 1, failure)) {
    std::vector<TestRun> runs;
    double left_over = 0.0;
    const bool going = first_round(session, rule, runs, left_over, failure);
    second_round(session, rule, runs, left_over, going, failure);
    for (TestRun& run : runs) {
      if (run.test.verdict != Verdict::undefined) result.tests.push_back(run.test);
    }
  }
  const int signal_number = interrupt_pending();
  // After a signal the workers are ended at once, not asked to quit: one
  // may be in the middle of a score, or not answering at all.
  stop_all(failure.empty() && signal_number == 0);
  if (lock >= 0) close(lock);
  paired_fill_overall(rule, result);
  if (!failure.empty()) {
    result.stopped = failure;
    outcome.status = 1;
    outcome.message = failure;
  } else if (signal_number != 0) {
    result.signal_number = signal_number;
    result.stopped = std::string("stopped by ") + interrupt_signal_name(signal_number);
    outcome.status = interrupt_exit_status(signal_number);
    outcome.message = result.stopped;
  }
  return outcome;
}
