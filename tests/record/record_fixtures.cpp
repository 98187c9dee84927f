// Hand-made run results shared by the record tests and record_samples.
#include "record_fixtures.h"

#include <csignal>

#include "harness/keywords.h"
#include "harness/test_table.h"
#include "record/overall.h"

namespace record_fixtures {

namespace {

// The record field names of each test's sizes, in run order.
const std::vector<std::vector<std::string>> size_names = {{"array_count", "array_length"},
                                                          {"array_count", "array_bytes"},
                                                          {"op_count", "field_words"},
                                                          {"array_length", "loop_count"},
                                                          {"coefficient_count"},
                                                          {"array_count"},
                                                          {"array_bytes", "loop_count"},
                                                          {"array_bytes", "loop_count"},
                                                          {"loop_count"},
                                                          {"array_count"}};

// What the kernel saw of `count` runs: quiet ones, some figures the system
// did not give, and with `first_stopped` a first run stopped for most of it.
std::vector<RunDisturbance> run_figures(std::size_t count, bool first_stopped) {
  std::vector<RunDisturbance> runs;
  for (std::size_t r = 0; r < count; ++r) {
    RunDisturbance run;
    // The times add up: 6.125 on the CPU, 0.0625 waiting and 0.0625 stopped make 6.25 of wall
    // time, and the 0.125 lost is 0.02 of it. Change them together.
    run.wall = 6.25;
    run.cpu = 6.125;
    run.wait = 0.0625;
    // Steal is unknown for odd r, migrations for r divisible by 3, so four runs cover each mix:
    // run 0 lacks migrations, run 1 steal, run 2 neither, run 3 both.
    run.steal = r % 2 == 0 ? std::optional<double>(0.0) : std::nullopt;
    run.stopped = 0.0625;
    run.involuntary_switches = 12;
    run.migrations = r % 3 == 0 ? std::optional<std::int64_t>() : 2;
    run.disturbance = 0.02;
    runs.push_back(run);
  }
  // The count check keeps runs[0] from being touched in an empty list. The figures still add up:
  // 3.0 + 3.1875 + 0.0625 of waiting is 6.25, and 3.25 / 6.25 gives 0.52.
  if (first_stopped && count > 0) {
    runs[0].cpu = 3.0;
    runs[0].stopped = 3.1875;
    runs[0].disturbance = 0.52;
    runs[0].disturbed = true;
  }
  return runs;
}

// Test i finished with six runs whose scores lie around 100 * (i + 1).
TestResult finished_test(int i) {
  // i indexes both test_table and the ten rows of size_names, so a test added to the table needs a
  // row there too.
  TestResult test;
  test.name = test_table[i]->name;
  test.is_float = is_float_test(i);
  test.enabled = true;
  test.finished = true;
  const double base = 100.0 * (i + 1);
  ConfidenceSummary& summary = test.confidence;
  summary.scores = {base + 0.5, base - 0.25, base + 1.0, base, base - 0.5, base + 0.125};
  test.ticks = {600, 601, 599, 600, 602, 598};
  // One run's on-CPU time unknown: written as null, read back as empty.
  test.oncpu_seconds = {5.9375, 5.96875, std::nullopt, 5.875, 6.0, 5.90625};
  // An unknown time gives an unknown score at the same index, so run 2 has neither; the other
  // scores are the plain ones times 1.015625.
  for (std::size_t r = 0; r < test.oncpu_seconds.size(); ++r) {
    test.oncpu_scores.push_back(test.oncpu_seconds[r] ? std::optional<double>(summary.scores[r] * 1.015625)
                                                      : std::nullopt);
  }
  test.disturbance = run_figures(6, true);
  for (int k = 0; k < 5; ++k) summary.kept_runs[k] = k + 1;  // the first run dropped
  // The mean of the five kept scores: their offsets from base, -0.25, 1.0, 0, -0.5 and 0.125, sum
  // to 0.375, and a fifth of that is 0.075. Editing the scores or kept_runs means working it out
  // again.
  summary.mean = base + 0.075;
  summary.deviation = 0.25;
  summary.half_width = 2.776 * 0.25;
  summary.settled = true;
  // Sizes count up from 1000, so a test with two of them gets 1000 and 1001, and a mix-up between
  // the two would show.
  for (std::size_t s = 0; s < size_names[i].size(); ++s) {
    test.sizes.push_back({size_names[i][s], static_cast<std::int64_t>(1000 + s)});
  }
  test.calibrated_in_run = i % 2 == 0;
  test.timed_seconds = 30.5;
  test.wall_seconds = 33.25;
  test.baseline_rate = test_table[i]->baseline_rate;
  test.index = summary.mean / test_table[i]->baseline_rate;
  test.validation = ValidationState::passed;
  test.probe_rates = {812345.0, 811998.5, 812001.0, 812100.0,
                      811900.0, 812050.0, 812222.0};
  test.time = {true, 33.3, 2.125, 0.5, 30.5, 0.0625, 0.015};
  return test;
}

// Test i enabled but not yet run.
TestResult waiting_test(int i) {
  TestResult test;
  test.name = test_table[i]->name;
  test.is_float = is_float_test(i);
  test.enabled = true;
  // The size names are known before the run, their values not yet, hence 0.
  for (const std::string& name : size_names[i]) test.sizes.push_back({name, 0});
  test.baseline_rate = test_table[i]->baseline_rate;
  return test;
}

TestResult disabled_test(int i) {
  TestResult test = waiting_test(i);
  test.enabled = false;
  test.sizes.clear();
  return test;
}

void set_keyword(RunResult* run, const std::string& keyword, const std::string& value) {
  for (SettingValue& setting : run->settings) {
    // A keyword that is not in the settings is passed over silently; nothing is added.
    if (setting.keyword == keyword) setting.value = value;
  }
}

RunResult base_run() {
  RunResult run;
  for (const KeywordEntry& entry : keyword_table()) {
    const std::string keyword = entry.row.name;
    // The value follows the first letter alone: DONUMSORT gets "T", NUMNUMARRAYS "5". The last
    // member is true for rows that are not output only.
    run.settings.push_back({keyword, keyword[0] == 'D' ? "T" : "5", !entry.row.output_only});
  }
  // Has to follow the loop, since set_keyword only changes entries already there.
  set_keyword(&run, "OUTFILE", "");
  run.repeat = {{"MINSECONDS", "5"}, {"DONUMSORT", "T"}, {"NUMNUMARRAYS", "12"}};
  run.overall_in_report = true;
  run.training_source = "built-in";
  run.start_time = "2026-12-16T19:20:01+01:00";
  return run;
}

}  // namespace

RunResult complete_run() {
  RunResult run = base_run();
  for (int i = 0; i < test_count; ++i) run.tests.push_back(finished_test(i));
  run.status = RunStatus::complete;
  run.exit_status = 0;
  run.end_time = "2026-12-16T19:27:11+01:00";
  // Called after the tests are filled in, as in the other makers that change them.
  update_overall(&run);
  return run;
}

RunResult incomplete_run() {
  // Status and exit status keep their defaults here; aborted_run and interrupted_run start from
  // this result and set their own, and they inherit its warning.
  RunResult run = base_run();
  for (int i = 0; i < test_count; ++i) {
    run.tests.push_back(i < 2 ? finished_test(i) : waiting_test(i));
  }
  run.warnings = {"the CPU frequency governor is powersave, not performance"};
  update_overall(&run);
  return run;
}

RunResult aborted_run() {
  RunResult run = incomplete_run();
  TestResult& third = run.tests[2];
  // The lists with one entry per run must stay equally long: two scores, ticks, on-CPU seconds and
  // scores, and two sets of figures from run_figures.
  third.confidence.scores = {5.0e6, 5.1e6};
  third.ticks = {500, 510};
  third.oncpu_seconds = {4.5, 4.75};
  third.oncpu_scores = {5.5e6, 5.25e6};
  third.disturbance = run_figures(2, false);
  third.calibrated_in_run = true;
  third.timed_seconds = 10.0;
  third.wall_seconds = 12.5;
  third.probe_rates = {812345.0, 811998.5};
  // A training file is named by its path and digest, in place of the "built-in" from base_run; no
  // other fixture sets the digest.
  run.training_source = "/home/user/NNET.DAT";
  run.training_sha256 =
      "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
  run.status = RunStatus::aborted;
  run.exit_status = 1;
  run.message = "CPU:EMFPU -- CMPUEMFLOATLOOPMAX limit hit";
  run.end_time = "2026-12-16T19:21:40+01:00";
  update_overall(&run);
  return run;
}

RunResult custom_run() {
  RunResult run = base_run();
  for (int i = 0; i < test_count; ++i) {
    run.tests.push_back(i == 0 || i == 9 ? finished_test(i) : disabled_test(i));
  }
  ConfidenceSummary& lu = run.tests[9].confidence;
  lu.settled = false;
  // Four more runs around the same base of 1000 make ten. Ticks, on-CPU figures and disturbances
  // below grow by four as well, to stay in step with the scores.
  lu.scores.insert(lu.scores.end(), {1000.0, 999.0, 1001.0, 998.0});
  run.tests[9].ticks.insert(run.tests[9].ticks.end(), {600, 600, 601, 597});
  for (int k = 0; k < 4; ++k) {
    run.tests[9].oncpu_seconds.push_back(6.0);
    run.tests[9].oncpu_scores.push_back(1000.0);
  }
  // The pattern of unknown figures starts afresh here, so the seventh run has a steal of 0.0 and
  // no migrations, like the first, but is not disturbed.
  const std::vector<RunDisturbance> more = run_figures(4, false);
  run.tests[9].disturbance.insert(run.tests[9].disturbance.end(), more.begin(), more.end());
  run.tests[9].validation = ValidationState::failed;
  run.tests[9].validation_detail = "solution 3 differs from the reference";
  run.tests[9].stable = false;
  set_keyword(&run, "CUSTOMRUN", "T");
  run.overall_in_report = false;
  // A failed check does not make the run an aborted one: it is complete, and the exit status tells
  // of the failure.
  run.status = RunStatus::complete;
  run.exit_status = 2;  // LU failed its check
  run.end_time = "2026-12-16T19:22:00+01:00";
  update_overall(&run);
  return run;
}

RunResult two_copies_run() {
  RunResult run = complete_run();
  run.copies = 2;
  for (TestResult& test : run.tests) {
    std::vector<double> first;
    std::vector<double> second;
    for (const double score : test.confidence.scores) {
      // The two copies' scores add up to the run's score: 100.5 splits into 50.5 and 50.0. The
      // outer list of copy_scores goes by copy, the inner one by run.
      first.push_back(score * 0.5 + 0.25);
      second.push_back(score * 0.5 - 0.25);
    }
    test.copy_scores = {first, second};
  }
  return run;
}

RunResult interrupted_run() {
  RunResult run = incomplete_run();
  run.tests[2].confidence.scores = {5.0e6};
  run.tests[2].ticks = {500};
  // One entry without a value, not an empty list: the run counts, but its on-CPU time is unknown.
  run.tests[2].oncpu_seconds = {std::nullopt};
  run.tests[2].oncpu_scores = {std::nullopt};
  run.tests[2].disturbance = run_figures(1, false);
  run.tests[2].probe_rates = {812345.0};
  run.status = RunStatus::interrupted;
  run.end_signal = SIGTERM;
  // 128 plus SIGTERM's number 15, the shell's convention for a process ended by a signal.
  run.exit_status = 143;
  run.message = "interrupted by SIGTERM";
  run.end_time = "2026-12-16T19:21:05+01:00";
  update_overall(&run);
  return run;
}

// Holds the makers, not their results, so each call of make builds a fresh run. An entry added
// here reaches both the round trip test and record_samples, which uses file_name as the output
// name, so names must differ.
std::vector<NamedRun> all_runs() {
  return {{"complete.json", complete_run},     {"incomplete.json", incomplete_run},
          {"aborted.json", aborted_run},       {"custom.json", custom_run},
          {"two_copies.json", two_copies_run}, {"interrupted.json", interrupted_run}};
}

}  // namespace record_fixtures
