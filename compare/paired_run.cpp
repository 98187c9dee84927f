// The paired comparison's driver: start and check both workers, then per
// test calibrate, warm up and run blocks until the rule decides, stopping
// cleanly on a signal or a failed worker with what finished kept.
#include "compare/paired_run.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "compare/paired_worker.h"
#include "record/record_format.h"
#include "support/affinity.h"
#include "support/interrupt.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string field_or(const ProtocolReply& reply, const char* key) {
  const std::string* value = protocol_field(reply, key);
  return value != nullptr ? *value : std::string();
}

// A figure the OS may not give ("-"): false then.
bool optional_number(const ProtocolReply& reply, const char* key, double& value) {
  const std::string* text = protocol_field(reply, key);
  return text != nullptr && *text != "-" && protocol_parse_seconds(*text, &value);
}

struct Session {
  const PairedOptions& options;
  const PairedProgress& progress;
  PairedResult& result;
  WorkerProcess workers[2];  // A, B
  bool progress_shown = false;

  double deadline(double normal) const {
    return options.reply_timeout > 0.0 ? options.reply_timeout : normal;
  }

  std::string who(int side) const {
    return "worker " + workers[side].name + " (" + workers[side].path + ")";
  }

  // Asks worker `side`; on failure sets `failure` to a message naming the
  // worker and, when given, the test.
  bool ask(int side, const ProtocolRequest& request, double limit, ProtocolReply& reply,
           const std::string& test_name, std::string& failure) {
    std::string error;
    if (worker_ask(workers[side], request, deadline(limit), reply, error)) return true;
    failure = who(side) + " " + error + (test_name.empty() ? "" : " in " + test_name);
    return false;
  }

  // An error reply where an ok one was needed.
  std::string refused(int side, const ProtocolReply& reply,
                      const std::string& what) const {
    return who(side) + " refused " + what + ": " + reply.message;
  }

  void clear_progress() {
    if (progress_shown) std::fputs("\r\033[K", stderr);
    progress_shown = false;
  }

  void show_progress(const PairedTest& test, int blocks, const PairedRule& rule) {
    if (!progress.show) return;
    char line[160];
    const RatioInterval so_far = paired_interval(rule, test.log_ratios);
    if (so_far.defined) {
      std::snprintf(line, sizeof line, "%s: block %d, B/A %.3f [%.3f, %.3f]",
                    test.name.c_str(), blocks, so_far.ratio, so_far.low, so_far.high);
    } else if (blocks > 0) {
      std::snprintf(line, sizeof line, "%s: block %d, B/A %.3f", test.name.c_str(),
                    blocks, so_far.ratio);
    } else {
      std::snprintf(line, sizeof line, "%s: warming up", test.name.c_str());
    }
    std::fprintf(stderr, "\r\033[K%s", line);
    std::fflush(stderr);
    progress_shown = true;
  }
};

// Starts worker `side`; on failure sets `failure` to a message naming the
// worker and, when given, the test.
bool start_worker(Session& session, int side, const std::string& test_name,
                  std::string& failure) {
  std::string error;
  if (worker_start(session.workers[side], session.options.command_files, session.result.cpu,
                   error)) {
    return true;
  }
  failure = session.who(side) + ": " + error + (test_name.empty() ? "" : " in " + test_name);
  return false;
}

bool read_build(Session& session, int side, PairedBuild& build, std::string& failure) {
  build.path = session.workers[side].path;
  ProtocolRequest hello;
  hello.verb = ProtocolVerb::hello;
  hello.version = protocol_version;
  ProtocolReply reply;
  if (!session.ask(side, hello, paired_quick_deadline, reply, "", failure)) return false;
  if (!reply.ok) {
    failure = session.refused(side, reply, "hello");
    return false;
  }
  build.version = field_or(reply, "version");
  build.revision = field_or(reply, "revision");
  build.compiler = field_or(reply, "compiler");
  build.flags = field_or(reply, "flags");
  build.build_type = field_or(reply, "build_type");
  ProtocolRequest identity;
  identity.verb = ProtocolVerb::identity;
  if (!session.ask(side, identity, paired_quick_deadline, reply, "", failure))
    return false;
  if (!reply.ok) {
    failure = session.refused(side, reply, "identity");
    return false;
  }
  build.work = field_or(reply, "work");
  for (const ProtocolField& field : reply.fields) {
    if (field.key.rfind("check.", 0) == 0)
      build.checks.push_back({field.key.substr(6), field.value});
  }
  return true;
}

// Same work: the identities agree. Otherwise the message names each check
// whose expected values differ, and the tests only one build has.
bool same_work(const PairedResult& result, std::string& failure) {
  if (result.a.work == result.b.work && !result.a.work.empty()) return true;
  std::string differing;
  for (const PairedBuild::Check& check : result.a.checks) {
    const PairedBuild::Check* other = nullptr;
    for (const PairedBuild::Check& candidate : result.b.checks) {
      if (candidate.test == check.test) other = &candidate;
    }
    if (other == nullptr || other->hash != check.hash) {
      differing += (differing.empty() ? "" : ", ") + check.test;
    }
  }
  for (const PairedBuild::Check& check : result.b.checks) {
    bool found = false;
    for (const PairedBuild::Check& candidate : result.a.checks)
      found |= candidate.test == check.test;
    if (!found) differing += (differing.empty() ? "" : ", ") + check.test;
  }
  failure = "A (" + result.a.path + ") and B (" + result.b.path +
            ") do not do the same work: the expected values of their self-validation "
            "checks differ for " +
            (differing.empty() ? std::string("the work as a whole") : differing);
  return false;
}

bool validate(Session& session, int side, std::string& failure) {
  ProtocolRequest request;
  request.verb = ProtocolVerb::validate;
  ProtocolReply reply;
  if (!session.ask(side, request, paired_long_deadline, reply, "", failure)) return false;
  if (!reply.ok) {
    failure = session.refused(side, reply, "validate");
    return false;
  }
  if (field_or(reply, "valid") == "yes") return true;
  failure = std::string(side == 0 ? "A" : "B") + " (" + session.workers[side].path +
            ") failed its self-validation in " + field_or(reply, "test") + ": " +
            field_or(reply, "reason");
  return false;
}

// One score; false with `failure` set when the worker fails.
bool score_once(Session& session, int side, const PairedTest& test, PairedScore& score,
                std::string& failure) {
  ProtocolRequest request;
  request.verb = ProtocolVerb::score;
  request.test = test.key;
  request.count = static_cast<std::uint64_t>(test.count);
  request.seconds = session.options.score_seconds;
  ProtocolReply reply;
  const double limit = paired_score_deadline + 4.0 * session.options.score_seconds;
  if (!session.ask(side, request, limit, reply, test.name, failure)) return false;
  if (!reply.ok) {
    failure = session.refused(side, reply, "a score of " + test.name);
    return false;
  }
  score.test = test.key;
  score.is_b = side == 1;
  score.count = test.count;
  score.seconds = session.options.score_seconds;
  std::uint64_t ticks = 0;
  if (!protocol_parse_seconds(field_or(reply, "score"), &score.score) ||
      !(score.score > 0.0)) {
    failure = session.who(side) + " sent no positive score for " + test.name;
    return false;
  }
  if (!optional_number(reply, "exact", score.exact) || !(score.exact > 0.0)) score.exact = 0.0;
  protocol_parse_count(field_or(reply, "ticks"), &ticks);
  score.ticks = static_cast<std::int64_t>(ticks);
  optional_number(reply, "wall", score.wall);
  score.has_probe = optional_number(reply, "probe", score.probe);
  score.has_disturbance = optional_number(reply, "disturbance", score.disturbance);
  score.disturbed = field_or(reply, "disturbed") == "1";
  return true;
}

// Fresh worker processes for a block, A's started before B's. A process's
// own layout (where its code, heap and stack landed, which pages it got)
// can make it 1-2% faster or slower than another process of the same build
// on some tests for as long as it lives: seen here with one executable as
// both A and B, NEURAL NET 1.5% apart over a whole test, the wall times
// agreeing with the ticks. With new processes every block that luck is part
// of each block's noise, which the interval covers, instead of a bias of
// the whole test, which it does not. A start, hello and identity take about
// 20 ms; the work's identity must be what the build reported at first.
bool renew_workers(Session& session, const PairedTest& test, std::string& failure) {
  for (WorkerProcess& worker : session.workers) worker_stop(worker, true);
  for (int side = 0; side < 2; ++side) {
    if (!start_worker(session, side, test.name, failure)) return false;
    PairedBuild build;
    if (!read_build(session, side, build, failure)) return false;
    if (build.work != (side == 0 ? session.result.a : session.result.b).work) {
      failure = session.who(side) + " reported other work than at its start in " +
                test.name;
      return false;
    }
  }
  return true;
}

// Whether two sizes texts ("KEYWORD=value,...") describe the same work
// once both score at A's count: every item alike, except that the item
// holding each side's own calibrated count (a test whose count is a size,
// such as the number of coefficients) may differ, since B scores at A's.
bool same_sizes(const std::string& a, const std::string& count_a, const std::string& b,
                const std::string& count_b) {
  auto items = [](const std::string& text) {
    std::vector<std::string> list;
    std::size_t start = 0;
    while (start <= text.size()) {
      const std::size_t comma = std::min(text.find(',', start), text.size());
      list.push_back(text.substr(start, comma - start));
      start = comma + 1;
    }
    return list;
  };
  const std::vector<std::string> one = items(a);
  const std::vector<std::string> two = items(b);
  if (one.size() != two.size()) return false;
  for (std::size_t i = 0; i < one.size(); ++i) {
    if (one[i] == two[i]) continue;
    const std::size_t equals = one[i].find('=');
    if (equals == std::string::npos ||
        two[i].compare(0, equals + 1, one[i], 0, equals + 1) != 0 ||
        one[i].substr(equals + 1) != count_a || two[i].substr(equals + 1) != count_b) {
      return false;
    }
  }
  return true;
}

// The test's name and group from the record format's shapes, by key.
void name_test(PairedTest& test) {
  for (std::size_t i = 0; i < record_test_count; ++i) {
    const RecordTestShape& shape = record_test_shapes[i];
    if (protocol_test_key(shape.name) == test.key) {
      test.name = shape.name;
      test.is_float = shape.is_float;
      return;
    }
  }
  test.name = test.key;
}

// Calibrates on both (A's count is used; B's reply gives its sizes, which
// must match A's). False with `failure` on a worker's failure or differing
// sizes; `skip` when the settings do not enable the test.
bool calibrate(Session& session, PairedTest& test, bool& skip, std::string& failure) {
  ProtocolRequest request;
  request.verb = ProtocolVerb::calibrate;
  request.test = test.key;
  std::string sizes[2];
  std::string counts[2];
  for (int side = 0; side < 2; ++side) {
    ProtocolReply reply;
    if (!session.ask(side, request, paired_long_deadline, reply, test.name, failure))
      return false;
    if (!reply.ok) {
      // The worker's own words for a test the command files switched off.
      if (reply.message.rfind("test not enabled", 0) == 0) {
        skip = true;
        return true;
      }
      failure = session.refused(side, reply, "to calibrate " + test.name);
      return false;
    }
    sizes[side] = field_or(reply, "sizes");
    counts[side] = field_or(reply, "count");
  }
  std::uint64_t count = 0;
  if (!protocol_parse_count(counts[0], &count)) {
    failure = session.who(0) + " sent no count for " + test.name;
    return false;
  }
  test.count = static_cast<std::int64_t>(count);
  test.sizes = sizes[0];
  if (!same_sizes(sizes[0], counts[0], sizes[1], counts[1])) {
    failure = "A and B would measure different work in " + test.name + ": sizes " +
              sizes[0] + " in A, " + sizes[1] + " in B";
    return false;
  }
  return true;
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
  test.mean_a = mean_of(run.scores_a);
  test.mean_b = mean_of(run.scores_b);
  test.verdict = decided;
  if (decided == Verdict::undefined && !test.log_ratios.empty()) {
    test.verdict = paired_step(rule, test.log_ratios, true, test.interval);
  }
}

// Runs one test for `share` more seconds, or to its verdict. At the end of
// the share an undecided test is judged as it stands (the rule's last look)
// when `last_round`; otherwise it is left undecided, to go on in the second
// round, and that is no look. False with `failure` when a worker fails;
// `interrupted` when a signal came (the test is then judged as it stands).
bool run_test(Session& session, const PairedRule& rule, TestRun& run, double share,
              bool last_round, bool& interrupted, std::string& failure) {
  PairedTest& test = run.test;
  const auto start = std::chrono::steady_clock::now();
  const double seconds_before = test.seconds;
  const bool keep = session.options.keep_disturbed;
  test.share += share;
  // A test that ends without a decision (out of time, stopped, a worker
  // failed) is judged as it stands: the rule counts that as its last look.
  auto finish = [&](Verdict decided) {
    test.seconds = seconds_before + seconds_since(start);
    finish_run(rule, run, decided);
  };
  // Its share spent undecided in the first round: no look, it goes on later.
  auto wait = [&] {
    test.seconds = seconds_before + seconds_since(start);
    run.waiting = true;
  };
  // A signal stops the test between scores, judged as it stands.
  auto stopped = [&] {
    if (interrupt_pending() == 0) return false;
    interrupted = true;
    finish(Verdict::undefined);
    return true;
  };
  int block = static_cast<int>(test.log_ratios.size());
  session.show_progress(test, block, rule);
  // The warm-up pair: caches, page tables and the CPU's clock settle on
  // this test's work before anything counts (again in a second round,
  // after the other tests' work).
  for (int side = 0; side < 2; ++side) {
    PairedScore score;
    if (!score_once(session, side, test, score, failure)) {
      finish(Verdict::undefined);
      return false;
    }
    score.use = PairedScore::Use::warm_up;
    score.block = block;
    score.position = side;
    session.result.scores.push_back(score);
  }
  while (true) {
    PairedScore block_scores[paired_block_size];
    double values[paired_block_size];
    bool disturbed = false;
    std::int64_t fewest_ticks = 0;
    if (stopped()) return true;
    if (!renew_workers(session, test, failure)) {
      finish(Verdict::undefined);
      return false;
    }
    for (int position = 0; position < paired_block_size; ++position) {
      if (stopped()) return true;
      const int side = paired_is_b(block, position) ? 1 : 0;
      PairedScore& score = block_scores[position];
      if (!score_once(session, side, test, score, failure)) {
        finish(Verdict::undefined);
        return false;
      }
      score.block = block;
      score.position = position;
      disturbed |= score.disturbed;
      if (position == 0 || score.ticks < fewest_ticks) fewest_ticks = score.ticks;
    }
    // Exact scores when all four have one (both builds time exactly), else
    // the tick scores, so a block never mixes the two.
    bool exact = true;
    for (const PairedScore& score : block_scores) exact &= score.exact > 0.0;
    for (int position = 0; position < paired_block_size; ++position) {
      values[position] = exact ? block_scores[position].exact : block_scores[position].score;
    }
    const bool unsteady =
        !disturbed &&
        paired_redo_unsteady(static_cast<int>(test.log_ratios.size()), test.unsteady) &&
        paired_block_unsteady(rule, values, fewest_ticks > 0 ? 1.0 / fewest_ticks : 0.0);
    const bool redo = (disturbed || unsteady) && !keep;
    for (PairedScore& score : block_scores) {
      score.use = !redo        ? PairedScore::Use::counted
                  : disturbed ? PairedScore::Use::repeated
                              : PairedScore::Use::unsteady;
      session.result.scores.push_back(score);
    }
    const bool out_of_time = seconds_since(start) >= share;
    if (redo) {
      ++test.repeated;
      if (unsteady) ++test.unsteady;
      if (out_of_time) {
        // Every block redone until the time ran out: still a row, with
        // no ratio, so the table says so instead of leaving the test out.
        if (last_round) {
          finish(test.log_ratios.empty() ? Verdict::unresolved : Verdict::undefined);
        } else {
          wait();
        }
        return true;
      }
      continue;
    }
    for (int position = 0; position < paired_block_size; ++position) {
      (block_scores[position].is_b ? run.scores_b : run.scores_a).push_back(values[position]);
    }
    test.log_ratios.push_back(paired_block_log_ratio(block, values));
    ++block;
    session.show_progress(test, block, rule);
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

}  // namespace

void paired_fill_overall(const PairedRule& rule, PairedResult& result) {
  std::vector<PairedTestRatio> ratios;
  for (const PairedTest& test : result.tests) {
    if (test.verdict != Verdict::undefined)
      ratios.push_back({test.is_float, test.interval});
  }
  result.integer_overall = paired_overall(rule, ratios, false);
  result.float_overall = paired_overall(rule, ratios, true);
}

PairedOutcome paired_run(const PairedOptions& options, const PairedProgress& progress,
                         PairedResult& result) {
  Session session{
      options,
      progress,
      result,
      {{"A", options.path_a, -1, -1, -1, {}}, {"B", options.path_b, -1, -1, -1, {}}},
      false};
  result.resolution = options.resolution;
  result.max_seconds = options.max_seconds;
  result.score_seconds = options.score_seconds;
  result.cpu = options.cpu;
  result.keep_disturbed = options.keep_disturbed;
  if (options.cpu == -2) {
    const std::vector<int> cpus = affinity_cpus();
    result.cpu = cpus.empty() ? -1 : cpus.front();
  }
  const PairedRule rule = paired_rule_make(options.resolution);
  // A worker that dies must not end us with SIGPIPE mid-write.
  signal(SIGPIPE, SIG_IGN);
  interrupt_catch();

  PairedOutcome outcome;
  auto stop_all = [&](bool polite) {
    session.clear_progress();
    for (WorkerProcess& worker : session.workers) worker_stop(worker, polite);
  };
  std::string failure;
  if (start_worker(session, 0, "", failure) && start_worker(session, 1, "", failure) &&
      read_build(session, 0, result.a, failure) &&
      read_build(session, 1, result.b, failure) && same_work(result, failure) &&
      validate(session, 0, failure) && validate(session, 1, failure)) {
    // Time a test leaves unused passes to the tests after it, shared
    // equally among them (tests the command files switch off included,
    // since which those are shows only when they are reached). A test still
    // undecided when its share is spent waits for a second round, which
    // shares among those tests, in order and passed on alike, the time all
    // the tests left unused: the comparison never takes longer than every
    // test's --max-seconds together, and a noisy test early in the order
    // gets what the steady ones after it did not need.
    std::vector<TestRun> runs;
    double left_over = 0.0;
    bool going = true;
    const int checks = static_cast<int>(result.a.checks.size());
    for (int index = 0; going && index < checks; ++index) {
      if (interrupt_pending() != 0) break;
      TestRun run;
      run.test.key = result.a.checks[static_cast<std::size_t>(index)].test;
      name_test(run.test);
      bool skip = false;
      if (!calibrate(session, run.test, skip, failure)) break;
      if (skip) continue;
      const double passed_on = left_over / (checks - index);
      left_over -= passed_on;
      const double share = options.max_seconds + passed_on;
      bool interrupted = false;
      going = run_test(session, rule, run, share, false, interrupted, failure) && !interrupted;
      left_over += std::max(0.0, share - run.test.seconds);
      runs.push_back(std::move(run));
    }
    std::vector<TestRun*> waiting;
    for (TestRun& run : runs) {
      if (run.waiting) waiting.push_back(&run);
    }
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      TestRun& run = *waiting[i];
      const double passed_on = left_over / static_cast<double>(waiting.size() - i);
      left_over -= passed_on;
      // Too little time for a block: judged as it stands, the last look,
      // and a row even without a counted block, as at the end of its time.
      if (!going || passed_on < paired_block_size * options.score_seconds) {
        left_over += passed_on;
        finish_run(rule, run,
                   run.test.log_ratios.empty() ? Verdict::unresolved : Verdict::undefined);
        continue;
      }
      const double seconds_before = run.test.seconds;
      bool interrupted = false;
      going = run_test(session, rule, run, passed_on, true, interrupted, failure) &&
              !interrupted;
      left_over += std::max(0.0, passed_on - (run.test.seconds - seconds_before));
    }
    for (TestRun& run : runs) {
      if (run.test.verdict != Verdict::undefined) result.tests.push_back(run.test);
    }
  }
  const int signal_number = interrupt_pending();
  stop_all(failure.empty());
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
