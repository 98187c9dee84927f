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

#include "compare/paired/paired_worker.h"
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
  // A wait for a reply ended by SIGINT or SIGTERM: not a failure of the
  // worker, the run stops with that signal's status.
  bool interrupted = false;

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
    if (interrupt_pending() != 0) {
      interrupted = true;
      return false;
    }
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

  // "NUMERIC SORT: 5 blocks, 2 repeated, 31 s left, B/A 1.003 [...]": what
  // counted, what was redone and the time the test has left, so a busy
  // machine's repeats show as they happen.
  void show_progress(const PairedTest& test, const PairedRule& rule, double left) {
    if (!progress.show) return;
    char line[200];
    const int blocks = static_cast<int>(test.log_ratios.size());
    const RatioInterval so_far = paired_interval(rule, test.log_ratios);
    int used = std::snprintf(line, sizeof line, "%s: %d blocks, %d repeated, %.0f s left",
                             test.name.c_str(), blocks, test.repeated, std::max(0.0, left));
    used = std::max(0, std::min(used, static_cast<int>(sizeof line) - 1));
    if (so_far.defined) {
      std::snprintf(line + used, sizeof line - static_cast<std::size_t>(used),
                    ", B/A %.3f [%.3f, %.3f]", so_far.ratio, so_far.low, so_far.high);
    } else if (blocks > 0) {
      std::snprintf(line + used, sizeof line - static_cast<std::size_t>(used), ", B/A %.3f",
                    so_far.ratio);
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
  // Who it says it is: only a quorvex worker of this protocol is measured.
  const std::string protocol = field_or(reply, "protocol");
  const std::string program = field_or(reply, "program");
  if (protocol != std::to_string(protocol_version) || program != "quorvex") {
    failure = session.who(side) + " is not a quorvex worker of protocol " +
              std::to_string(protocol_version) + ": its hello says protocol=" +
              protocol_quote_prefix(protocol) + " program=" + protocol_quote_prefix(program);
    return false;
  }
  build.version = field_or(reply, "version");
  build.revision = field_or(reply, "revision");
  build.build.compiler = field_or(reply, "compiler");
  build.build.compiler_version = field_or(reply, "compiler_version");
  build.build.build_type = field_or(reply, "build_type");
  build.build.flags = field_or(reply, "flags");
  build.build.architecture = field_or(reply, "architecture");
  build.build.features.clear();
  std::istringstream features(field_or(reply, "features"));
  for (std::string feature; std::getline(features, feature, ',');) {
    if (!feature.empty()) build.build.features.push_back(feature);
  }
  build.build.assertions = field_or(reply, "assertions") == "1";
  build.build.sanitizers = field_or(reply, "sanitizers") == "1";
  const std::string cpu_model = field_or(reply, "cpu_model");
  if (!cpu_model.empty() && cpu_model != "-") build.machine.cpu_model = cpu_model;
  std::uint64_t cpus = 0;
  if (protocol_parse_count(field_or(reply, "logical_cpus"), &cpus))
    build.machine.logical_cpus = static_cast<std::int64_t>(cpus);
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
  if (field_or(reply, "test") != test.key) {
    failure = session.who(side) + " answered a score of " + test.name +
              " with a score of another test (" + protocol_quote_prefix(field_or(reply, "test")) +
              ")";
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
  // On-CPU time, from workers that give it; both or neither are used.
  if (!optional_number(reply, "cpu", score.cpu) || !(score.cpu > 0.0) ||
      !optional_number(reply, "oncpu", score.oncpu) || !(score.oncpu > 0.0)) {
    score.cpu = 0.0;
    score.oncpu = 0.0;
  }
  for (auto [key, value] : {std::pair{"wait", &score.wait}, std::pair{"steal", &score.steal},
                            std::pair{"stopped", &score.stopped}}) {
    if (!optional_number(reply, key, *value) || *value < 0.0) *value = -1.0;
  }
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

// Counts a redone score under what took it: an on-CPU share too small, or
// the largest of its waiting, steal and stopped seconds.
void count_disturbance(PairedTest& test, const PairedScore& score, bool on_cpu) {
  if (on_cpu && score.wall > 0.0 && score.cpu < paired_least_cpu_share * score.wall &&
      !(score.steal >= paired_most_steal_share * score.wall)) {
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
BlockUse weigh_block(Session& session, const PairedRule& rule, PairedTest& test,
                     PairedScore (&block_scores)[paired_block_size],
                     double (&values)[paired_block_size], std::int64_t fewest_ticks) {
  // On-CPU scores when all four have one: time spent waiting for a CPU or
  // stopped belongs to neither build, and on-CPU time leaves it out. Else
  // exact scores when all four have one (both builds time exactly), else
  // the tick scores, so a block never mixes two kinds.
  BlockUse use;
  bool exact = true;
  for (const PairedScore& score : block_scores) {
    use.on_cpu &= score.oncpu > 0.0;
    exact &= score.exact > 0.0;
  }
  for (int position = 0; position < paired_block_size; ++position) {
    const PairedScore& score = block_scores[position];
    values[position] = use.on_cpu ? score.oncpu : exact ? score.exact : score.score;
    const bool redone = paired_score_redone(score, use.on_cpu);
    use.disturbed |= redone;
    if (redone) count_disturbance(test, score, use.on_cpu);
  }
  test.scores += paired_block_size;
  use.unsteady =
      !use.disturbed &&
      paired_redo_unsteady(static_cast<int>(test.log_ratios.size()), test.unsteady) &&
      paired_block_unsteady(rule, values, fewest_ticks > 0 ? 1.0 / fewest_ticks : 0.0);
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
bool warm_up(Session& session, PairedTest& test, int block, std::string& failure) {
  for (int side = 0; side < 2; ++side) {
    PairedScore score;
    if (!score_once(session, side, test, score, failure)) return false;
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
BlockTaken take_block(Session& session, PairedTest& test, int block,
                      PairedScore (&block_scores)[paired_block_size],
                      std::int64_t& fewest_ticks, std::string& failure) {
  if (interrupt_pending() != 0) return BlockTaken::stopped;
  if (!renew_workers(session, test, failure)) return BlockTaken::failed;
  for (int position = 0; position < paired_block_size; ++position) {
    if (interrupt_pending() != 0) return BlockTaken::stopped;
    const int side = paired_is_b(block, position) ? 1 : 0;
    PairedScore& score = block_scores[position];
    if (!score_once(session, side, test, score, failure)) return BlockTaken::failed;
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
bool run_share(Session& session, const PairedRule& rule, TestRun& run, double share,
               bool last_round, bool& interrupted, std::string& failure) {
  PairedTest& test = run.test;
  const auto start = std::chrono::steady_clock::now();
  const double seconds_before = test.seconds;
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
  int block = static_cast<int>(test.log_ratios.size());
  const auto left = [&] { return share - seconds_since(start); };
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
    const bool out_of_time = seconds_since(start) >= share;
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
// tests, in order and passed on alike, the time all the tests left unused:
// the comparison never takes longer than every test's --max-seconds
// together, and a noisy test early in the order gets what the steady ones
// after it did not need.
//
// The first round: each test in order for its share; the time left unused
// in `left_over`. False when the comparison stops (a worker failed, a
// signal came).
bool first_round(Session& session, const PairedRule& rule, std::vector<TestRun>& runs,
                 double& left_over, std::string& failure) {
  const PairedResult& result = session.result;
  const int checks = static_cast<int>(result.a.checks.size());
  for (int index = 0; index < checks; ++index) {
    if (interrupt_pending() != 0) return true;
    TestRun run;
    run.test.key = result.a.checks[static_cast<std::size_t>(index)].test;
    name_test(run.test);
    bool skip = false;
    if (!calibrate(session, run.test, skip, failure)) return true;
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
void second_round(Session& session, const PairedRule& rule, std::vector<TestRun>& runs,
                  double left_over, bool going, std::string& failure) {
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

bool paired_score_redone(const PairedScore& score, bool on_cpu) {
  if (!on_cpu) return score.disturbed;
  if (!(score.wall > 0.0)) return false;
  return score.steal >= paired_most_steal_share * score.wall ||
         score.cpu < paired_least_cpu_share * score.wall;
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
    name_test(named);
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
  Session session{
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
  if (start_worker(session, 0, "", failure) && start_worker(session, 1, "", failure) &&
      read_build(session, 0, result.a, failure) &&
      read_build(session, 1, result.b, failure) && same_work(result, failure) &&
      validate(session, 0, failure) && validate(session, 1, failure)) {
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
