// The worker: one request at a time, each answered with the same steps a
// normal run takes for calibration, scores and self-validation.
#include "harness/worker.h"

#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "harness/confidence.h"
#include "harness/disturbance.h"
#include "harness/score.h"
#include "harness/test_steps.h"
#include "harness/test_table.h"
#include "protocol/worker_protocol.h"
#include "record/build_info.h"
#include "record/machine_info.h"
#include "support/calibration.h"
#include "support/sha256.h"
#include "support/speed_probe.h"

namespace {

struct Worker {
  std::FILE* replies = nullptr;
  const TestHooks* hooks = nullptr;
  bool greeted = false;
  // What the command files left, put back before each request uses a test:
  // a count they set is kept by calibration, as in a normal run.
  std::int32_t calibrated_by_settings[test_count] = {};
  int cpus = 1;
  int requests_of_verb[6] = {};
  // Lines read so far, every one counted (bad and over-long ones too): the
  // seq of the reply to the line just read.
  std::uint64_t seq = 0;
  std::string log_extra;  // what the log adds to the request's line
};

// Sends an answer ("ok ..." or "error ...") framed with the number of the
// request it answers, never longer than the line limit: an ok reply that
// would be is replaced by an error saying so, an error message is cut.
void reply(Worker& worker, const std::string& answer) {
  std::string line;
  if (answer.rfind("error ", 0) == 0) {
    line = protocol_format_error(std::string_view(answer).substr(6), worker.seq);
  } else {
    line = "ok seq=" + std::to_string(worker.seq) + answer.substr(2);
    if (line.size() + 1 > protocol_line_limit) {
      line = protocol_format_error("reply longer than 4096 bytes", worker.seq);
    }
  }
  std::fputs(line.c_str(), worker.replies);
  std::fputc('\n', worker.replies);
  std::fflush(worker.replies);
}

void log_request(const Worker& worker, const std::string& line) {
  if (worker.hooks->worker_log.empty()) return;
  std::FILE* log = std::fopen(worker.hooks->worker_log.c_str(), "a");
  if (log == nullptr) return;
  std::fprintf(log, "%ld %s%s\n", static_cast<long>(getpid()), line.c_str(),
               worker.log_extra.c_str());
  std::fclose(log);
}

const char* verb_name(ProtocolVerb verb) {
  switch (verb) {
    case ProtocolVerb::hello: return "hello";
    case ProtocolVerb::identity: return "identity";
    case ProtocolVerb::validate: return "validate";
    case ProtocolVerb::calibrate: return "calibrate";
    case ProtocolVerb::score: return "score";
    case ProtocolVerb::quit: return "quit";
  }
  return "";
}

std::string optional_text(const std::optional<double>& value) {
  return value ? protocol_format_number(*value) : "-";
}

std::string hello_reply(const ProtocolRequest& request) {
  if (request.version != protocol_version) {
    return protocol_format_error("unsupported protocol version " +
                                 std::to_string(request.version) + " (this worker speaks " +
                                 std::to_string(protocol_version) + ")");
  }
  // The whole provenance a record's program, build and machine blocks
  // hold, so a controller checks two workers as it checks two records.
  const BuildInfo build = quorvex_build_info();
  const MachineInfo machine = machine_info();
  std::vector<ProtocolField> fields = {{"protocol", std::to_string(protocol_version)},
                                       {"program", "quorvex"},
                                       {"version", quorvex_version()},
                                       {"revision", quorvex_revision()}};
  for (ProtocolField& field : protocol_build_fields(build)) fields.push_back(std::move(field));
  fields.push_back({"cpu_model", machine.cpu_model.value_or("-")});
  fields.push_back({"logical_cpus", std::to_string(machine.logical_cpus)});
  return protocol_format_ok(fields);
}

// Every test's check digest, enabled or not, and the digest of all of them
// (their hex texts one after another, in table order).
std::string identity_reply(const Worker& worker) {
  std::vector<ProtocolField> fields = {{"work", ""}};
  std::string all;
  for (int i = 0; i < test_count; ++i) {
    const std::string key = test_key(i);
    const std::string digest = test_check_digest(i, key == worker.hooks->worker_identity_test);
    all += digest;
    fields.push_back({"check." + key, digest});
  }
  fields[0].value =
      sha256_hex(reinterpret_cast<const std::uint8_t*>(all.data()), all.size());
  return protocol_format_ok(fields);
}

// The enabled tests' checks in table order, up to the first that fails.
std::string validate_reply(const Worker& worker) {
  for (int i = 0; i < test_count; ++i) {
    if (tests_enabled[i] == 0) continue;
    const std::string key = test_key(i);
    char detail[256] = "";
    bool passed = test_check_passes(i, detail, sizeof detail);
    if (key == worker.hooks->worker_invalid_test) {
      passed = false;
      std::snprintf(detail, sizeof detail, "failure planted by QUORVEX_TEST_WORKER_INVALID");
    }
    if (!passed) {
      return protocol_format_ok({{"valid", "no"}, {"test", key}, {"reason", detail}});
    }
  }
  return protocol_format_ok({{"valid", "yes"}});
}

// The test a calibrate or score request names, or -1 after an error reply
// text in *error.
int requested_test(const Worker& worker, const ProtocolRequest& request,
                   std::string* error) {
  if (!worker.greeted) {
    *error = std::string(verb_name(request.verb)) + " before hello";
    return -1;
  }
  const int index = test_index_of_key(request.test);
  if (index < 0) {
    *error = "unknown test: " + protocol_quote_prefix(request.test);
    return -1;
  }
  if (tests_enabled[index] == 0) {
    *error = "test not enabled by the settings: " + protocol_quote_prefix(request.test);
    return -1;
  }
  return index;
}

// The first run of a test in a normal run: the count searched (unless the
// settings gave one), then the measured passes, here a single one.
std::string calibrate_reply(Worker& worker, int index) {
  const Workload& workload = *test_table[index];
  *workload.calibrated = worker.calibrated_by_settings[index];
  take_score(index, 0.0);  // one measured pass; min_seconds is left as it was
  const std::int64_t count = setting_field_value(test_count_row(index).field);
  worker.log_extra = " count=" + std::to_string(count);
  return protocol_format_ok({{"test", test_key(index)},
                             {"count", std::to_string(count)},
                             {"sizes", test_sizes_text(index)}});
}

// One score at `count` from at least `seconds` of timed passes, taken as a
// normal run takes its scores (take_score: a whole number of seconds gives
// exactly a normal run's score; a fraction is made up by further calls of
// one pass each). The figure is only as good as a count calibrated to
// passes of several ticks, which is what calibrate gives. The probe and the
// samples are taken as a normal run takes them around a score, outside its
// timed passes.
std::string score_reply(Worker& worker, int index, const ProtocolRequest& request) {
  const Workload& workload = *test_table[index];
  const KeywordRow& row = test_count_row(index);
  if (request.count > static_cast<std::uint64_t>(row.highest)) {
    return protocol_format_error("count above the test's largest, " +
                                 std::to_string(row.highest) + ": " +
                                 std::to_string(request.count));
  }
  set_setting_field(row.field, static_cast<std::int64_t>(request.count));
  *workload.calibrated = 1;
  worker.log_extra = " count=" + std::to_string(request.count);

  const double probe_before = speed_probe_rate();
  const ProcessSample before = sample_process(ProcFiles{}, worker.cpus);
  const Score score = take_score(index, request.seconds);
  const RunDisturbance disturbance =
      disturbance_between(before, sample_process(ProcFiles{}, worker.cpus));
  const double probe_after = speed_probe_rate();

  const double scale = worker.hooks->worker_score_scale;
  // The exact score (all the passes' work over their unrounded time) is what
  // the paired comparison divides, so a tick's rounding is not part of its
  // noise; cpu and oncpu are the same passes' on-CPU time and score.
  return protocol_format_ok(
      {{"test", test_key(index)},
       {"score", protocol_format_number(score.score * scale)},
       {"exact", protocol_format_number(score.exact * scale)},
       {"cpu", score.oncpu_seconds >= 0.0 ? protocol_format_number(score.oncpu_seconds) : "-"},
       {"oncpu", score.oncpu_seconds > 0.0 ? protocol_format_number(score.oncpu * scale) : "-"},
       {"ticks", std::to_string(score.ticks)},
       {"wall", protocol_format_number(disturbance.wall)},
       {"probe", probe_before > 0.0 ? protocol_format_number(probe_after / probe_before) : "-"},
       {"disturbance", optional_text(disturbance.disturbance)},
       {"wait", optional_text(disturbance.wait)},
       {"steal", optional_text(disturbance.steal)},
       {"stopped", optional_text(disturbance.stopped)},
       {"disturbed", disturbance.disturbed ? "1" : "0"}});
}

// The N-th request of the hook's verb is never answered.
void hang_if_asked(Worker& worker, ProtocolVerb verb, const std::string& line) {
  const int seen = ++worker.requests_of_verb[static_cast<int>(verb)];
  if (worker.hooks->worker_hang_verb != verb_name(verb) ||
      seen != worker.hooks->worker_hang_request) {
    return;
  }
  log_request(worker, line);
  for (;;) pause();
}

}  // namespace

std::FILE* worker_claim_stdout() {
  std::fflush(stdout);
  const int copy = dup(STDOUT_FILENO);
  if (copy < 0) return nullptr;
  if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    close(copy);
    return nullptr;
  }
  std::FILE* replies = fdopen(copy, "w");
  if (replies == nullptr) close(copy);
  return replies;
}

int worker_serve(std::FILE* in, std::FILE* replies, const TestHooks& hooks) {
  Worker worker;
  worker.replies = replies;
  worker.hooks = &hooks;
  for (int i = 0; i < test_count; ++i) {
    worker.calibrated_by_settings[i] = *test_table[i]->calibrated;
  }
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  worker.cpus = cpus > 0 ? static_cast<int>(cpus) : 1;

  std::string line;
  for (;;) {
    const ProtocolLine status = protocol_read_line(in, &line);
    if (status == ProtocolLine::end) return 0;
    ++worker.seq;
    worker.log_extra.clear();
    if (status == ProtocolLine::too_long) {
      log_request(worker, "(a line over 4096 bytes)");
      reply(worker, protocol_format_error("request longer than 4096 bytes"));
      continue;
    }
    ProtocolRequest request;
    std::string error;
    if (!protocol_parse_request(line, &request, &error)) {
      log_request(worker, line);
      reply(worker, protocol_format_error(error));
      continue;
    }
    hang_if_asked(worker, request.verb, line);
    std::string answer;
    switch (request.verb) {
      case ProtocolVerb::hello:
        answer = hello_reply(request);
        worker.greeted = worker.greeted || answer.compare(0, 2, "ok") == 0;
        break;
      case ProtocolVerb::identity: answer = identity_reply(worker); break;
      case ProtocolVerb::validate: answer = validate_reply(worker); break;
      case ProtocolVerb::calibrate:
      case ProtocolVerb::score: {
        const int index = requested_test(worker, request, &error);
        if (index < 0) {
          answer = protocol_format_error(error);
        } else if (request.verb == ProtocolVerb::calibrate) {
          answer = calibrate_reply(worker, index);
        } else {
          answer = score_reply(worker, index, request);
        }
        break;
      }
      case ProtocolVerb::quit: answer = "ok bye"; break;
    }
    log_request(worker, line);
    reply(worker, answer);
    if (request.verb == ProtocolVerb::quit) return 0;
  }
}
