// quorvex --worker, end to end: the built program fed requests on a pipe,
// with small sizes and short scores.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/worker_protocol.h"
#include "record/build_info.h"
#include "record/run_record.h"
#include "support/sha256.h"
#include "test_support.h"
#include "workloads/integer/numeric_sort_check.h"

namespace {

using test_support::ProcessOptions;
using test_support::ProcessResult;
using test_support::TempDir;

// Two small tests; FOURSIZE is a count the settings give, NUMNUMARRAYS one
// calibration finds (quickly: one tick is enough).
const char* const worker_commands =
    "CUSTOMRUN=T\nDONUMSORT=T\nDOFOUR=T\nNUMARRAYSIZE=100\nFOURSIZE=10\n"
    "MINSECONDS=0\nGLOBALMINTICKS=1\n";

ProcessResult run_worker(const TempDir& dir, const std::string& requests,
                         std::vector<std::string> environment = {},
                         double deadline_seconds = 120) {
  test_support::write_file(dir.file("run.cmd"), worker_commands);
  ProcessOptions options;
  options.arguments = {"-crun.cmd", "--worker"};
  options.directory = dir.path;
  options.input = requests;
  options.environment = std::move(environment);
  options.deadline_seconds = deadline_seconds;
  return test_support::run_process(QUORVEX_BINARY, options);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

ProtocolReply parsed(const std::string& line) {
  ProtocolReply reply;
  std::string error;
  EXPECT_TRUE(protocol_parse_reply(line, &reply, &error)) << line << ": " << error;
  return reply;
}

std::string field(const ProtocolReply& reply, const char* key) {
  const std::string* value = protocol_field(reply, key);
  return value != nullptr ? *value : "(missing " + std::string(key) + ")";
}

bool is_number(const std::string& text) {
  double value = 0;
  return protocol_parse_seconds(text, &value);
}

TEST(Worker, AnswersAWholeSession) {
  TempDir dir;
  const ProcessResult result =
      run_worker(dir,
                 "hello 2\nidentity\nvalidate\ncalibrate numeric-sort\ncalibrate fourier\n"
                 "score numeric-sort 3 0.01\nscore fourier 10 0.05\nquit\nhello 2\n");
  EXPECT_EQ(result.exit_status, 0) << result.err;
  const std::vector<std::string> lines = lines_of(result.out);
  // One reply per request up to quit, nothing after it.
  ASSERT_EQ(lines.size(), 8u) << result.out;

  // Each reply carries the number of the request it answers.
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(parsed(lines[i]).seq, i + 1);

  // The build's whole provenance, as a record's build block has it.
  const ProtocolReply hello = parsed(lines[0]);
  EXPECT_TRUE(hello.ok);
  const BuildInfo build = quorvex_build_info();
  std::string features;
  for (const std::string& feature : build.features)
    features += (features.empty() ? "" : ",") + feature;
  const std::pair<const char*, std::string> expected[] = {
      {"protocol", "2"},
      {"program", "quorvex"},
      {"version", quorvex_version()},
      {"revision", quorvex_revision()},
      {"compiler", build.compiler},
      {"compiler_version", build.compiler_version},
      {"build_type", build.build_type},
      {"flags", build.flags},
      {"architecture", build.architecture},
      {"features", features},
      {"assertions", build.assertions ? "1" : "0"},
      {"sanitizers", build.sanitizers ? "1" : "0"},
  };
  for (const auto& [key, value] : expected) EXPECT_EQ(field(hello, key), value) << key;
  EXPECT_NE(field(hello, "cpu_model"), "(missing cpu_model)");
  EXPECT_GE(std::stoll(field(hello, "logical_cpus")), 1);

  // Every test's digest in table order, enabled or not; the numeric sort's
  // is of its expected hash's bytes, least significant first, on any host.
  const ProtocolReply identity = parsed(lines[1]);
  const char* const keys[] = {"numeric-sort", "string-sort", "bitfield",   "fp-emulation",
                              "fourier",      "assignment",  "idea",       "huffman",
                              "neural-net",   "lu-decomposition"};
  ASSERT_EQ(identity.fields.size(), 11u) << lines[1];
  std::string all;
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(identity.fields[i + 1].key, std::string("check.") + keys[i]);
    EXPECT_EQ(identity.fields[i + 1].value.size(), 64u);
    all += identity.fields[i + 1].value;
  }
  EXPECT_EQ(field(identity, "work"),
            sha256_hex(reinterpret_cast<const std::uint8_t*>(all.data()), all.size()));
  std::uint8_t bytes[8];
  for (int k = 0; k < 8; ++k) {
    bytes[k] = static_cast<std::uint8_t>(numeric_sort_expected_hash >> (8 * k));
  }
  EXPECT_EQ(field(identity, "check.numeric-sort"), sha256_hex(bytes, sizeof bytes));

  EXPECT_EQ(lines[2], "ok seq=3 valid=yes");

  // Calibration finds the numeric sort's count; the count the settings gave
  // the Fourier test is kept, as in a normal run.
  const ProtocolReply sort = parsed(lines[3]);
  EXPECT_EQ(field(sort, "test"), "numeric-sort");
  EXPECT_EQ(field(sort, "sizes"),
            "NUMNUMARRAYS=" + field(sort, "count") + ",NUMARRAYSIZE=100");
  std::uint64_t count = 0;
  EXPECT_TRUE(protocol_parse_count(field(sort, "count"), &count) && count >= 1);
  EXPECT_EQ(lines[4], "ok seq=5 test=fourier count=10 sizes=FOURSIZE=10");

  for (const std::string& line : {lines[5], lines[6]}) {
    const ProtocolReply score = parsed(line);
    EXPECT_TRUE(score.ok) << line;
    const char* const order[] = {"test",  "score", "exact",       "cpu",  "oncpu",
                                 "ticks", "wall",  "probe",       "disturbance",
                                 "wait",  "steal", "stopped",     "disturbed"};
    ASSERT_EQ(score.fields.size(), std::size(order)) << line;
    for (std::size_t i = 0; i < std::size(order); ++i) {
      EXPECT_EQ(score.fields[i].key, order[i]) << line;
    }
    EXPECT_GT(std::stod(field(score, "score")), 0.0) << line;
    // All the passes' work over their unrounded time, which lies inside the
    // score's wall time: so the exact score times the wall time is at least
    // the work of the passes that ticked (score x ticks). At these tiny
    // sizes a pass is far shorter than a tick, and the tick score, which
    // counts only those passes, each as a whole tick, is far below it.
    const double exact = std::stod(field(score, "exact"));
    EXPECT_GT(exact, 0.0) << line;
    EXPECT_LE(std::stod(field(score, "score")) *
                  static_cast<double>(std::stoll(field(score, "ticks"))) / 100.0,
              exact * std::stod(field(score, "wall")))
        << line;
    EXPECT_TRUE(is_number(field(score, "wall"))) << line;
    EXPECT_TRUE(is_number(field(score, "probe"))) << line;
    for (const char* figure : {"disturbance", "wait", "steal", "stopped"}) {
      const std::string value = field(score, figure);
      EXPECT_TRUE(value == "-" || is_number(value)) << line;
    }
    const std::string disturbed = field(score, "disturbed");
    EXPECT_TRUE(disturbed == "0" || disturbed == "1") << line;
  }
  // At least the seconds asked for, in ticks of 1/100 s.
  EXPECT_GE(std::stoll(field(parsed(lines[5]), "ticks")), 1);
  EXPECT_GE(std::stoll(field(parsed(lines[6]), "ticks")), 5);
  EXPECT_EQ(lines[7], "ok seq=8 bye");
}

// A worker's score and a normal run's score of the same test at the same
// count come from the same work and the same pass loop. A run without least
// seconds makes one pass per score; a worker asked for 0.01 s makes one pass
// too, since a pass at this count takes more than a tick (several). So
// every score's work (its on-CPU score times its on-CPU seconds) is the same,
// and the tick score is that work over the ticks. A caller given a pass
// loop of its own (another pass, another count, work counted otherwise)
// breaks one of these.
TEST(Worker, ScoresTheWorkANormalRunScores) {
  const std::string count = "60";
  TempDir run_dir;
  test_support::write_file(run_dir.file("run.cmd"),
                           "CUSTOMRUN=T\nDONUMSORT=T\nNUMARRAYSIZE=8111\nNUMNUMARRAYS=" +
                               count + "\nMINSECONDS=0\n");
  ProcessOptions options;
  options.arguments = {"-crun.cmd", "--json=r.json"};
  options.directory = run_dir.path;
  const ProcessResult run = test_support::run_process(QUORVEX_BINARY, options);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  RunRecord record;
  std::string error;
  ASSERT_TRUE(record_read_file(run_dir.file("r.json"), record, error)) << error;
  const TestResult& sort = record.result.tests[0];
  ASSERT_FALSE(sort.confidence.scores.empty());
  ASSERT_EQ(sort.oncpu_seconds.size(), sort.confidence.scores.size());

  TempDir worker_dir;
  test_support::write_file(worker_dir.file("run.cmd"),
                           "CUSTOMRUN=T\nDONUMSORT=T\nNUMARRAYSIZE=8111\nMINSECONDS=0\n");
  options.arguments = {"-crun.cmd", "--worker"};
  options.directory = worker_dir.path;
  options.input = "hello 2\nscore numeric-sort " + count + " 0.01\nscore numeric-sort " +
                  count + " 0.01\nquit\n";
  const ProcessResult worker = test_support::run_process(QUORVEX_BINARY, options);
  ASSERT_EQ(worker.exit_status, 0) << worker.err;
  const std::vector<std::string> lines = lines_of(worker.out);
  ASSERT_EQ(lines.size(), 4u) << worker.out;

  // The work of one pass: the run's first score's.
  ASSERT_TRUE(sort.oncpu_seconds[0] && sort.oncpu_scores[0]);
  const double work = *sort.oncpu_scores[0] * *sort.oncpu_seconds[0];
  ASSERT_GT(work, 0.0);
  auto expect_one_pass = [&](double oncpu, double cpu, double score, double ticks,
                             const std::string& where) {
    EXPECT_NEAR(oncpu * cpu, work, work * 1e-9) << where;
    if (ticks > 0) {
      EXPECT_NEAR(score * ticks / 100.0, work, work * 1e-9) << where;
    }
  };
  for (std::size_t r = 0; r < sort.confidence.scores.size(); ++r) {
    ASSERT_TRUE(sort.oncpu_seconds[r] && sort.oncpu_scores[r]) << r;
    expect_one_pass(*sort.oncpu_scores[r], *sort.oncpu_seconds[r], sort.confidence.scores[r],
                    static_cast<double>(sort.ticks[r]), "run " + std::to_string(r + 1));
  }
  for (const std::string& line : {lines[1], lines[2]}) {
    const ProtocolReply score = parsed(line);
    ASSERT_TRUE(score.ok) << line;
    const double cpu = std::stod(field(score, "cpu"));
    // On-CPU time over the passes lies within their wall time.
    EXPECT_GT(cpu, 0.0) << line;
    EXPECT_LE(cpu, std::stod(field(score, "wall")) + 0.002) << line;
    expect_one_pass(std::stod(field(score, "oncpu")), cpu, std::stod(field(score, "score")),
                    std::stod(field(score, "ticks")), line);
  }
}

// Bad requests get an error reply each and the worker goes on; the order
// matters (calibrate and score before hello).
TEST(Worker, AnswersBadRequestsWithErrors) {
  struct Case {
    std::string request;
    std::string reply;
  };
  const Case cases[] = {
      {"calibrate numeric-sort", "error calibrate before hello"},
      {"score numeric-sort 1 0.01", "error score before hello"},
      {"hello 1", "error unsupported protocol version 1 (this worker speaks 2)"},
      {"hello 2", "ok protocol=2"},
      {"dance", "error unknown verb: dance"},
      {"", "error empty request"},
      {"score numeric-sort 1", "error score takes 3 arguments, not 2"},
      {"validate now", "error validate takes 0 arguments, not 1"},
      {"calibrate no-such-test", "error unknown test: no-such-test"},
      {"calibrate idea", "error test not enabled by the settings: idea"},
      {"score numeric-sort 0 0.01", "error count is not a whole number from 1: 0"},
      {"score numeric-sort 99999999999999999999 1",
       "error count is too large: 99999999999999999999 (at most 18446744073709551615)"},
      // What a reply quotes is cut, so the reply stays within 4096 bytes.
      {std::string(4095, 'v'), "error unknown verb: " + std::string(64, 'v') + "..."},
      {"calibrate " + std::string(4085, 't'), "error unknown test: " + std::string(64, 't') + "..."},
      {"score numeric-sort 65536 0.01", "error count above the test's largest, 65535: 65536"},
      {"score numeric-sort 1 3601", "error seconds must be above 0 and at most 3600: 3601"},
      {"score numeric-sort 1 0", "error seconds must be above 0 and at most 3600: 0"},
      {"score numeric-sort 1 soon", "error seconds is not a number: soon"},
      {"calibrate " + std::string(5000, 'x'), "error request longer than 4096 bytes"},
      {"hello \xff", "error request holds byte 0xff, outside printable ASCII"},
      {std::string("va\0lidate", 9), "error request holds byte 0x00, outside printable ASCII"},
      {"quit\r", "error request holds byte 0x0d, outside printable ASCII"},
      {"quit", "ok bye"},
  };
  std::string requests;
  for (const Case& c : cases) requests += c.request + "\n";
  TempDir dir;
  const ProcessResult result = run_worker(dir, requests);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  const std::vector<std::string> lines = lines_of(result.out);
  ASSERT_EQ(lines.size(), std::size(cases)) << result.out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The seq comes after the status word: "error seq=3 ...".
    std::string reply = cases[i].reply;
    reply.insert(reply.find(' '), " seq=" + std::to_string(i + 1));
    EXPECT_EQ(lines[i].substr(0, reply.size()), reply)
        << "request " << i << ": " << cases[i].request.substr(0, 40);
    EXPECT_LE(lines[i].size() + 1, protocol_line_limit);
  }
}

// Standard output holds replies only: a command file's warning goes to
// standard error. Refused settings end the worker before any request.
TEST(Worker, KeepsStandardOutputForReplies) {
  TempDir dir;
  test_support::write_file(dir.file("warn.cmd"), "DOIDEA=maybe\n");
  ProcessOptions options;
  options.directory = dir.path;
  options.input = "hello 2\n";
  options.arguments = {"-cwarn.cmd", "--worker"};
  ProcessResult result = test_support::run_process(QUORVEX_BINARY, options);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out.substr(0, 20), "ok seq=1 protocol=2 ");
  EXPECT_EQ(lines_of(result.out).size(), 1u) << result.out;
  EXPECT_NE(result.err.find("**COMMAND FILE WARNING -- DOIDEA=maybe"), std::string::npos)
      << result.err;

  test_support::write_file(dir.file("bad.cmd"), "NUMNUMARRAYS=70000\n");
  options.arguments = {"-cbad.cmd", "--worker"};
  result = test_support::run_process(QUORVEX_BINARY, options);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("**Setting out of range: NUMNUMARRAYS=70000"), std::string::npos)
      << result.err;
}

// The hooks quorvex-compare's tests plant faults and differences with.
TEST(Worker, TestHooksLogScalePerturbAndFail) {
  TempDir dir;
  const std::string log = dir.file("worker.log");
  const ProcessResult plain = run_worker(dir, "identity\n");
  const ProcessResult hooked = run_worker(
      dir, "hello 2\nidentity\nvalidate\nscore numeric-sort 2 0.01\nbogus\nquit\n",
      {"QUORVEX_TEST_WORKER_LOG=" + log, "QUORVEX_TEST_WORKER_SCORE_SCALE=1e-300",
       "QUORVEX_TEST_WORKER_IDENTITY=idea", "QUORVEX_TEST_WORKER_INVALID=fourier"});
  EXPECT_EQ(hooked.exit_status, 0) << hooked.err;
  const std::vector<std::string> lines = lines_of(hooked.out);
  ASSERT_EQ(lines.size(), 6u) << hooked.out;

  // Only the named test's digest changes, and with it the work's.
  const ProtocolReply before = parsed(lines_of(plain.out).at(0));
  const ProtocolReply after = parsed(lines[1]);
  ASSERT_EQ(before.fields.size(), after.fields.size());
  for (std::size_t i = 0; i < before.fields.size(); ++i) {
    const bool changes = before.fields[i].key == "work" || before.fields[i].key == "check.idea";
    EXPECT_EQ(before.fields[i].value != after.fields[i].value, changes)
        << before.fields[i].key;
  }
  EXPECT_EQ(lines[2],
            "ok seq=3 valid=no test=fourier "
            "reason=failure%20planted%20by%20QUORVEX_TEST_WORKER_INVALID");
  EXPECT_LT(std::stod(field(parsed(lines[3]), "score")), 1e-200);

  // One line per request: the process id, the request, and a score's count.
  const std::vector<std::string> logged = lines_of(test_support::read_file(log));
  const std::vector<std::string> requests = {"hello 2", "identity", "validate",
                                             "score numeric-sort 2 0.01 count=2", "bogus",
                                             "quit"};
  ASSERT_EQ(logged.size(), requests.size());
  const std::string pid = logged[0].substr(0, logged[0].find(' '));
  EXPECT_GT(std::stol(pid), 0);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(logged[i], pid + " " + requests[i]);
  }
}

// The hanging request is never answered: the replies before it come, then
// nothing until the worker is killed.
TEST(Worker, HangHookStopsAnswering) {
  TempDir dir;
  const ProcessResult result =
      run_worker(dir, "hello 2\nidentity\nidentity\nquit\n",
                 {"QUORVEX_TEST_WORKER_HANG=identity:2"}, 1.5);
  EXPECT_TRUE(result.timed_out);
  const std::vector<std::string> lines = lines_of(result.out);
  ASSERT_EQ(lines.size(), 2u) << result.out;
  EXPECT_EQ(lines[1].substr(0, 14), "ok seq=2 work=");
}

}  // namespace
