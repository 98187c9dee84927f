// The run driver.
#include "harness/driver.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "harness/command_file.h"
#include "harness/conditions.h"
#include "harness/confidence.h"
#include "harness/copies.h"
#include "harness/disturbance.h"
#include "harness/keywords.h"
#include "harness/progress.h"
#include "harness/record_file.h"
#include "harness/report.h"
#include "harness/run_session.h"
#include "harness/score.h"
#include "harness/test_hooks.h"
#include "harness/test_steps.h"
#include "harness/test_table.h"
#include "harness/worker.h"
#include "record/build_info.h"
#include "record/json_record.h"
#include "record/machine_info.h"
#include "record/overall.h"
#include "support/affinity.h"
#include "support/calibration.h"
#include "support/console.h"
#include "support/errors.h"
#include "support/interrupt.h"
#include "support/memory.h"
#include "support/sha256.h"
#include "support/speed_probe.h"
#include "support/ticks.h"
#include "workloads/float/training_data.h"

namespace {

std::string local_time_text() { return record_timestamp(std::time(nullptr)); }

// The JSON record, when one is asked for: rewritten whole after every test
// and at the end. The first write that fails is reported and ends the
// rewriting; the run goes on, repeats the failure after the report (where it
// is seen) and ends with status 1.
void report_record_error(const RecordSink& record) {
  console_error("**Error writing record file: %s (%s)", record.path.c_str(),
                record.error.c_str());
}

void update_record(RunSession& session) {
  RecordSink& record = session.record;
  if (record.path.empty() || !record.error.empty()) return;
  if (!write_record(session.provenance, session.result, record.path, &record.error)) {
    if (record.error.empty()) record.error = "unknown error";
    report_record_error(record);
  }
}

// The last write, once the run's end is decided: a failure reported earlier
// is repeated, since the report has pushed it out of sight since.
void finish_record(RunSession& session) {
  const bool failed_earlier = !session.record.error.empty();
  update_record(session);
  if (failed_earlier) report_record_error(session.record);
}

// The record's path, refused before anything runs or is created when it
// cannot be written or would replace a file of the run.
bool record_path_refused(const RunSettings& settings,
                         const std::vector<std::string>& command_files) {
  const std::string& record_file_name = settings.record_file_name;
  if (record_file_name.empty()) return false;
  std::vector<GuardedFile> guarded = {{"output file", settings.output_file_name},
                                      {"training file", training_file_name}};
  for (const std::string& name : command_files) guarded.push_back({"command file", name});
  std::string message;
  if (record_path_usable(record_file_name, guarded, &message)) return false;
  console_error("%s", message.c_str());
  return true;
}

// The sizes a test runs with; counts not yet calibrated read 0.
void record_sizes(int index, TestResult& test) { test.sizes = test_sizes(index); }

// The keywords that do this run's work again: every keyword but the
// output-only ones, in table order (so CUSTOMRUN comes before the tests'
// switches and MINSECONDS before each test's own). A count found by
// calibration is written out; one not known yet (its test has not run) is
// left out, so that test would calibrate again. COPIES is written as the
// number of copies it resolved to.
void record_repeat(RunSession& session) {
  RunResult& run_result = session.result;
  run_result.repeat.clear();
  for (const KeywordEntry& entry : keyword_table()) {
    const KeywordRow& row = entry.row;
    if (row.output_only) continue;
    if (row.marks_calibrated != nullptr && *row.marks_calibrated == 0) continue;
    std::string value = keyword_value_text(entry, session.settings);
    if (keyword_field(entry, session.settings).i32 == &session.settings.copies) {
      value = std::to_string(run_result.copies);
    }
    run_result.repeat.push_back({row.name, value});
  }
}

void start_run_result(RunSession& session) {
  const RunSettings& settings = session.settings;
  RunResult& run_result = session.result;
  run_result = RunResult{};
  run_result.start_time = local_time_text();
  run_result.copies = copies_resolve(settings.copies);
  run_result.overall_in_report = settings.custom_run == 0;
  for (int i = 0; i < test_count; ++i) {
    const Workload& workload = *test_table[i];
    TestResult test;
    test.name = workload.name;
    test.is_float = is_float_test(i);
    test.enabled = tests_enabled[i] != 0;
    test.baseline_rate = workload.baseline_rate;
    if (test.enabled) record_sizes(i, test);
    run_result.tests.push_back(test);
  }
  for (const KeywordEntry& entry : keyword_table()) {
    run_result.settings.push_back(
        {entry.row.name, keyword_value_text(entry, settings), !entry.row.output_only});
  }
  record_repeat(session);
  // The neural net reads a training file of the working directory when one
  // is there, else its built-in set.
  std::error_code ignored;
  if (std::filesystem::symlink_status(training_file_name, ignored).type() ==
      std::filesystem::file_type::not_found) {
    run_result.training_source = "built-in";
  } else {
    run_result.training_source = training_file_name;
    if (!sha256_file(training_file_name, &run_result.training_sha256)) {
      run_result.training_sha256.clear();
    }
  }
}

// The fatal-error path, bound to the session of the run it ends.
void finish_aborted_run(const char* reason, void* context) {
  RunSession& session = *static_cast<RunSession*>(context);
  RunResult& run_result = session.result;
  progress_clear();
  run_result.status = RunStatus::aborted;
  run_result.exit_status = 1;
  run_result.message = reason[0] != '\0' ? reason : "the run ended on a fatal error";
  run_result.end_time = local_time_text();
  close_output_file(session.output);
  finish_record(session);
}

// SIGINT or SIGTERM, noticed between runs: the lines already written stay
// (a test's name row waiting for its result never reaches the output file),
// the record says how the run ended, and the process ends by the signal.
[[noreturn]] void finish_interrupted_run(RunSession& session, int signal_number) {
  set_abort_handler(nullptr);
  RunResult& run_result = session.result;
  progress_clear();
  const char* name = interrupt_signal_name(signal_number);
  console_error("**Run interrupted by %s", name);
  run_result.status = RunStatus::interrupted;
  run_result.end_signal = signal_number;
  run_result.exit_status = interrupt_exit_status(signal_number);
  run_result.message = std::string("interrupted by ") + name;
  run_result.end_time = local_time_text();
  close_output_file(session.output);
  finish_record(session);
  interrupt_end_process(signal_number);
}

using Clock = std::chrono::steady_clock;

// A test's weight for the progress estimate: its MINSECONDS, at least 1.
double progress_weight(int index) {
  const std::uint32_t seconds = *test_table[index]->min_seconds;
  return seconds > 0 ? static_cast<double>(seconds) : 1.0;
}

// Where the run stands, for the progress line.
struct RunProgress {
  int test_number = 0;  // 1-based among the enabled tests
  int test_total = 0;
  double done_wall = 0.0;     // wall seconds of the finished tests
  double done_weight = 0.0;   // their weights
  double later_weight = 0.0;  // weights of the enabled tests after this one
};

struct TestContext {
  RunSession* session = nullptr;
  int index = 0;
  TestResult* test = nullptr;
  Clock::time_point start;
  int runs_done = 0;
  const RunProgress* progress = nullptr;
  CopyGroup* copies = nullptr;  // several copies run at once; null: this process runs it
  // The ticks behind each score so far, and its on-CPU seconds and score;
  // they join the result with the scores, so a record never holds one
  // without the others.
  std::vector<std::int64_t> ticks;
  std::vector<std::optional<double>> oncpu_seconds;
  std::vector<std::optional<double>> oncpu_scores;
  // This process's timed ticks and count-search seconds in the test.
  std::uint64_t timed_ticks = 0;
  double calibration_seconds = 0.0;
  // What disturbed each run so far, and the samples taken before the
  // current run (one per copy, or this process's).
  std::vector<RunDisturbance> disturbance;
  std::vector<ProcessSample> samples_before;
  int cpus = 1;
  double run_seconds = 0.0;  // wall time inside the workload's runs
  const std::string* run_log = nullptr;  // the test hooks' run log; empty: none
};

// The files of the processes a run's scores come from: the copies', else
// this process's own.
ProcFiles measured_process(const TestContext& context, std::size_t copy) {
  if (context.copies == nullptr) return ProcFiles{};
  return proc_files_of(static_cast<int>(context.copies->copies[copy].pid));
}

std::size_t measured_count(const TestContext& context) {
  return context.copies == nullptr ? 1 : context.copies->copies.size();
}

// Just before a run and right after it, outside its timed passes: the
// kernel's figures of every process that runs it.
void sample_before_run(TestContext& context) {
  context.samples_before.clear();
  for (std::size_t c = 0; c < measured_count(context); ++c) {
    context.samples_before.push_back(sample_process(measured_process(context, c), context.cpus));
  }
}

void sample_after_run(TestContext& context) {
  std::vector<RunDisturbance> runs;
  double end = 0.0;
  for (std::size_t c = 0; c < context.samples_before.size(); ++c) {
    const ProcessSample after = sample_process(measured_process(context, c), context.cpus);
    runs.push_back(disturbance_between(context.samples_before[c], after));
    end = after.wall;
  }
  context.disturbance.push_back(most_disturbed(runs));
  if (context.run_log != nullptr && !context.run_log->empty() && !context.samples_before.empty()) {
    if (std::FILE* log = std::fopen(context.run_log->c_str(), "a")) {
      std::fprintf(log, "%ld %d %zu %.6f %.6f\n", static_cast<long>(getpid()),
                   context.index + 1, context.disturbance.size(),
                   context.samples_before.front().wall, end);
      std::fclose(log);
    }
  }
}

// For the confidence loop's re-runs: the run just made was disturbed.
bool last_run_disturbed(void* context) {
  const auto& test = *static_cast<const TestContext*>(context);
  return !test.disturbance.empty() && test.disturbance.back().disturbed;
}

void show_progress(const TestContext& context, bool calibrating) {
  const double elapsed =
      std::chrono::duration<double>(Clock::now() - context.start).count();
  const RunProgress& run = *context.progress;
  const ProgressView view{
      context.test->name.c_str(),
      run.test_number,
      run.test_total,
      calibrating,
      context.runs_done + 1,
      elapsed,
      progress_estimate(run.done_wall, run.done_weight, progress_weight(context.index),
                        elapsed, run.later_weight)};
  progress_show(view);
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The speed probe, its time counted in the test's split.
void probe_speed(TestResult& test) {
  const Clock::time_point start = Clock::now();
  test.probe_rates.push_back(speed_probe_rate());
  test.time.probe += seconds_since(start);
}

// Between runs, never inside one: the speed probe, then the progress line.
void before_run(TestContext& context) {
  probe_speed(*context.test);
  // The first run of a test without a count searches it first.
  const bool calibrating = context.copies == nullptr && context.runs_done == 0 &&
                           *test_table[context.index]->calibrated == 0;
  show_progress(context, calibrating);
}

double next_score(void* context) {
  auto& test = *static_cast<TestContext*>(context);
  // A signal is acted on here, between two runs, never inside one (a long
  // score finishes first). Copies wait for their next command here.
  if (const int signal_number = interrupt_pending(); signal_number != 0) {
    if (test.copies != nullptr) copies_stop(test.copies);
    finish_interrupted_run(*test.session, signal_number);
  }
  before_run(test);
  sample_before_run(test);
  double score = 0.0;
  double oncpu_seconds = -1.0;
  double oncpu = 0.0;
  if (test.copies != nullptr) {
    score = copies_next_score(test.copies);
    sample_after_run(test);
    test.ticks.push_back(static_cast<std::int64_t>(test.copies->run_ticks.back()));
    oncpu_seconds = test.copies->run_oncpu_seconds.back();
    oncpu = test.copies->run_oncpu.back();
  } else {
    const Score taken = take_score(test.index, *test_table[test.index]->min_seconds);
    test.run_seconds += taken.runner_seconds;
    test.timed_ticks += taken.ticks;
    test.calibration_seconds += taken.calibration_seconds;
    sample_after_run(test);
    score = taken.score;
    test.ticks.push_back(static_cast<std::int64_t>(taken.ticks));
    oncpu_seconds = taken.oncpu_seconds;
    oncpu = taken.oncpu;
  }
  test.oncpu_seconds.push_back(oncpu_seconds >= 0.0 ? std::optional<double>(oncpu_seconds)
                                                    : std::nullopt);
  test.oncpu_scores.push_back(oncpu_seconds > 0.0 ? std::optional<double>(oncpu)
                                                  : std::nullopt);
  ++test.runs_done;
  return score;
}

void run_test(RunSession& session, int index, TestResult& test,
              const RunProgress& progress, const TestHooks& hooks) {
  test.calibrated_in_run = *test_table[index]->calibrated == 0;
  test.time = TimeSplit{};

  TestContext context;
  context.session = &session;
  context.index = index;
  context.test = &test;
  context.start = Clock::now();
  context.progress = &progress;
  context.ticks.reserve(confidence_most_runs);
  context.oncpu_seconds.reserve(confidence_most_runs);
  context.oncpu_scores.reserve(confidence_most_runs);
  context.disturbance.reserve(confidence_most_runs);
  context.run_log = &hooks.run_log;
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  context.cpus = cpus > 0 ? static_cast<int>(cpus) : 1;
  ConfidenceSummary summary;
  // Several copies: every run is all copies at once, scored by their sum.
  const bool multi_copy = session.result.copies > 1;
  CopyGroup copies;
  if (multi_copy) {
    if (test.calibrated_in_run) show_progress(context, true);
    copies_start(&copies, index, session.result.copies, session.settings.pin_copies != 0,
                 hooks);
    context.copies = &copies;
    context.timed_ticks += copies.calibration.ticks;
    context.calibration_seconds += copies.calibration.calibration_seconds;
  }
  run_with_confidence(next_score, &context, &summary, session.settings.rerun_disturbed,
                      last_run_disturbed);
  probe_speed(test);
  progress_clear();
  if (multi_copy) copies_stop(&copies);

  test.wall_seconds = seconds_since(context.start);
  test.timed_seconds = static_cast<double>(context.timed_ticks) / 100.0;
  // This process's timed ticks (with copies, only its calibration's pass),
  // and the rest of its runs' time untimed; validate_test adds its own.
  TimeSplit& time = test.time;
  time.present = true;
  time.wall = test.wall_seconds;
  time.calibration = context.calibration_seconds;
  time.timed = test.timed_seconds;
  time.setup = std::max(0.0, context.run_seconds - time.calibration - time.timed);
  if (multi_copy) {
    // The timed work behind the scores is the copies', summed over copies;
    // this process only calibrated (its measurement was discarded).
    test.timed_seconds = static_cast<double>(copies.timed_ticks) / 100.0;
    test.copy_scores = copies.scores;
  }
  test.confidence = std::move(summary);
  test.ticks = context.ticks;
  test.oncpu_seconds = context.oncpu_seconds;
  test.oncpu_scores = context.oncpu_scores;
  test.disturbance = context.disturbance;
  test.index = test.confidence.mean / test.baseline_rate;
  test.stable = speed_swing(test.probe_rates) <= speed_swing_bound;
  record_sizes(index, test);
  test.detail_lines = test_detail_lines(index, test.sizes);
  test.finished = true;
}

// The workload checks its own output on fixed data, outside every timed
// region; a failure is a report line right after the test's lines.
void validate_test(RunSession& session, int index, TestResult& test) {
  if (session.settings.validate_results == 0 || test_table[index]->check == nullptr)
    return;
  char detail[256] = "";
  const Clock::time_point start = Clock::now();
  const bool passed = test_check_passes(index, detail, sizeof detail);
  test.time.validation = seconds_since(start);
  test.time.wall += test.time.validation;
  if (passed) {
    test.validation = ValidationState::passed;
    return;
  }
  test.validation = ValidationState::failed;
  test.validation_detail = detail;
  char line[400];
  std::snprintf(line, sizeof line, "**VALIDATION FAILED: %s -- %s\n", test.name.c_str(),
                detail);
  emit_text(session.output, line);
}

// Standard error, unless the run is quiet.
void warn_on_stderr(const RunSettings& settings, const std::string& warning) {
  if (settings.quiet_run != 0) return;
  std::fprintf(stderr, "**WARNING: %s\n", warning.c_str());
  std::fflush(stderr);
}

void warn_about_conditions(RunSession& session, const ConditionPaths& paths) {
  RunResult& run_result = session.result;
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  run_result.warnings =
      measurement_conditions(cpus > 0 ? static_cast<int>(cpus) : 0, paths);
  for (const std::string& warning : run_result.warnings) {
    warn_on_stderr(session.settings, warning);
  }
}

void warn_about_speed(RunSession& session, const TestResult& test) {
  RunResult& run_result = session.result;
  if (test.stable) return;
  char text[160];
  std::snprintf(
      text, sizeof text,
      "%s: the machine's speed changed by %.0f%% during this test (speed probe)",
      test.name.c_str(), 100.0 * speed_swing(test.probe_rates));
  run_result.warnings.push_back(text);
  warn_on_stderr(session.settings, text);
}

// Runs the kernel saw disturbed (waiting for a CPU, stolen by the host or
// stopped): on the console after the test's lines, kept in the record.
void warn_about_disturbance(RunResult& run_result, const TestResult& test) {
  const std::string warning = disturbance_warning(test);
  if (warning.empty()) return;
  run_result.warnings.push_back(warning);
  console_message("**WARNING: %s", warning.c_str());
}

// The copies share CPUs when there are more of them than the affinity mask
// holds; said before the run and kept with the other warnings.
void warn_about_copies(RunSession& session) {
  RunResult& run_result = session.result;
  const std::string warning =
      copies_warning(run_result.copies, static_cast<int>(affinity_cpus().size()));
  if (warning.empty()) return;
  run_result.warnings.push_back(warning);
  warn_on_stderr(session.settings, warning);
}

// A kept score from fewer ticks than the floor: on the console after the
// test's lines, like the other score warnings, and kept in the record.
void warn_about_ticks(RunResult& run_result, const TestResult& test) {
  const std::string warning = few_ticks_warning(test);
  if (warning.empty()) return;
  run_result.warnings.push_back(warning);
  console_message("**WARNING: %s", warning.c_str());
}

}  // namespace

void set_run_defaults(RunSettings& settings) {
  mem_reset_table();
  mem_keep_released_pages();
  set_record_defaults();
  // After the workloads' records: MINSECONDS spreads into them.
  set_keyword_defaults(settings);
  console_reset();
}

int run_benchmark(int argc, char** argv) {
  // Read once, before anything else, and passed to the code that acts on them.
  const TestHooks hooks = test_hooks_from_environment();
  // The run's state, from here to its end: the settings are read into it,
  // the fatal-error path is bound to it, and every step is handed it.
  RunSession session;
  RunSettings& settings = session.settings;
  set_run_defaults(settings);
  const char* program_name = (argc > 0 && argv[0] != nullptr) ? argv[0] : "quorvex";
  // A worker's standard output carries its replies alone, from before the
  // command files are read (their warnings go to standard error).
  std::FILE* worker_replies = nullptr;
  if (arguments_ask_for_worker(argc, argv)) {
    worker_replies = worker_claim_stdout();
    if (worker_replies == nullptr) {
      console_error("**Error: cannot keep standard output for the worker's replies");
      return 1;
    }
  }
  std::vector<std::string> command_files;
  switch (handle_arguments(settings, argc, argv, &command_files)) {
    case ArgumentsVerdict::run: break;
    case ArgumentsVerdict::worker:
      // The settings are checked as for a run; the worker writes no report,
      // output file or record, so OUTFILE and JSONFILE are not looked at.
      if (report_bad_settings(settings) != 0) return 1;
      return worker_serve(stdin, worker_replies, hooks);
    case ArgumentsVerdict::help: print_help(program_name); return 0;
    case ArgumentsVerdict::version:
      std::fputs(quorvex_version_text().c_str(), stdout);
      return 0;
    case ArgumentsVerdict::bad: print_usage(program_name); return 1;
  }
  // Refused settings, a refused record path and an output file that cannot
  // be opened end the run before anything of the report is written or any
  // file is created.
  if (report_bad_settings(settings) != 0) return 1;
  if (record_path_refused(settings, command_files)) return 1;
  if (!open_output_file(session.output, settings.output_file_name)) return 1;
  session.provenance = {quorvex_version(), quorvex_revision(), quorvex_build_info(),
                        machine_info(hooks.conditions.machine)};
  if (settings.record_host == 0) {
    session.provenance.machine.host.reset();
    session.provenance.machine.machine_id.reset();
  }
  session.record.path = settings.record_file_name;
  RunResult& run_result = session.result;
  start_run_result(session);
  set_abort_handler(finish_aborted_run, &session);
  interrupt_catch();
  warn_about_conditions(session, hooks.conditions);
  warn_about_copies(session);
  update_record(session);
  progress_start(settings.quiet_run != 0);

  print_banner(session.output);
  if (settings.show_all_stats != 0)
    print_all_stats_header(session.output, run_result.copies);

  RunProgress progress;
  for (int i = 0; i < test_count; ++i) {
    if (tests_enabled[i] == 0) continue;
    ++progress.test_total;
    progress.later_weight += progress_weight(i);
  }
  char line[256];
  for (int i = 0; i < test_count; ++i) {
    if (tests_enabled[i] == 0) continue;
    if (const int signal_number = interrupt_pending())
      finish_interrupted_run(session, signal_number);
    TestResult& test = run_result.tests[static_cast<std::size_t>(i)];
    std::snprintf(line, sizeof line, "%s:", test.name.c_str());
    emit_text(session.output, line);
    ++progress.test_number;
    progress.later_weight -= progress_weight(i);
    run_test(session, i, test, progress, hooks);
    progress.done_wall += test.wall_seconds;
    progress.done_weight += progress_weight(i);
    print_test_result(session.output, test, settings.show_all_stats != 0);
    validate_test(session, i, test);
    warn_about_scores(test);
    warn_about_ticks(run_result, test);
    warn_about_disturbance(run_result, test);
    warn_about_speed(session, test);
    update_overall(&run_result);
    record_repeat(session);
    update_record(session);
  }

  if (const int signal_number = interrupt_pending())
    finish_interrupted_run(session, signal_number);
  console_write("...done...\n");
  if (settings.custom_run == 0) print_overall(session.output, run_result);

  set_abort_handler(nullptr);
  run_result.status = RunStatus::complete;
  run_result.end_time = local_time_text();
  // Output that was not stored is an error (1); otherwise a workload that
  // failed its own check makes the scores untrustworthy (2).
  const bool report_stored = close_output_file(session.output);
  bool any_invalid = false;
  for (const TestResult& test : run_result.tests) {
    any_invalid = any_invalid || test.validation == ValidationState::failed;
  }
  const bool record_failed = !session.record.error.empty();
  run_result.exit_status = !report_stored || record_failed ? 1 : any_invalid ? 2 : 0;
  finish_record(session);
  return !session.record.error.empty() ? 1 : run_result.exit_status;
}
