// The conversation with the two workers: starting them, what each build
// says it is and does, its self-validation, calibration and single scores.
#include "compare/paired/paired_session.h"

#include <algorithm>

#include "record/record_format.h"

namespace {

std::string field_or(const ProtocolReply& reply, const char* key) {
  const std::string* value = protocol_field(reply, key);
  return value != nullptr ? *value : std::string();
}

// A figure the OS may not give ("-"): false then.
bool optional_number(const ProtocolReply& reply, const char* key, double& value) {
  const std::string* text = protocol_field(reply, key);
  return text != nullptr && *text != "-" && protocol_parse_seconds(*text, &value);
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

}  // namespace

double paired_seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Starts worker `side`; on failure sets `failure` to a message naming the
// worker and, when given, the test.
bool paired_start_worker(PairedSession& session, int side, const std::string& test_name,
                         std::string& failure) {
  std::string error;
  if (worker_start(session.workers[side], session.options.command_files, session.result.cpu,
                   error)) {
    return true;
  }
  failure = session.who(side) + ": " + error + (test_name.empty() ? "" : " in " + test_name);
  return false;
}

bool paired_read_build(PairedSession& session, int side, PairedBuild& build,
                       std::string& failure) {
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
  build.build = protocol_read_build(reply);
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
bool paired_same_work(const PairedResult& result, std::string& failure) {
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

bool paired_validate(PairedSession& session, int side, std::string& failure) {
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
bool paired_score_once(PairedSession& session, int side, const PairedTest& test,
                       PairedScore& score, std::string& failure) {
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
bool paired_renew_workers(PairedSession& session, const PairedTest& test,
                          std::string& failure) {
  for (WorkerProcess& worker : session.workers) worker_stop(worker, true);
  for (int side = 0; side < 2; ++side) {
    if (!paired_start_worker(session, side, test.name, failure)) return false;
    PairedBuild build;
    if (!paired_read_build(session, side, build, failure)) return false;
    if (build.work != (side == 0 ? session.result.a : session.result.b).work) {
      failure = session.who(side) + " reported other work than at its start in " +
                test.name;
      return false;
    }
  }
  return true;
}

// The test's name and group from the record format's shapes, by key.
void paired_name_test(PairedTest& test) {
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
bool paired_calibrate(PairedSession& session, PairedTest& test, bool& skip,
                      std::string& failure) {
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
