// The run driver.
#include "harness/driver.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "harness/command_file.h"
#include "harness/confidence.h"
#include "harness/copies.h"
#include "harness/keywords.h"
#include "harness/report.h"
#include "harness/test_table.h"
#include "support/calibration.h"
#include "support/console.h"
#include "support/errors.h"
#include "support/memory.h"
#include "support/run_settings.h"
#include "support/ticks.h"
#include "workloads/params.h"

namespace {

// The run's result: filled as the run goes on, read by the report and by
// the fatal-error path, which must finish it wherever the run stopped.
RunResult run_result;

// Local time as ISO 8601 with the offset from UTC, e.g. 2026-12-16T19:20:01+01:00.
std::string local_time_text() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return "";
  char text[40];
  if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local) == 0) return "";
  // %z gives +hhmm; ISO 8601 wants +hh:mm.
  const std::size_t length = std::strlen(text);
  if (length < 5 || length + 1 >= sizeof text) return text;
  std::memmove(text + length - 1, text + length - 2, 3);
  text[length - 2] = ':';
  return text;
}

void start_run_result() {
  run_result = RunResult{};
  run_result.start_time = local_time_text();
  run_result.copies = copies_resolve(copies_setting);
  for (int i = 0; i < test_count; ++i) {
    const Workload& workload = *test_table[i];
    TestResult test;
    test.name = workload.name;
    test.is_float = is_float_test(i);
    test.enabled = tests_enabled[i] != 0;
    test.baseline_rate = workload.baseline_rate;
    run_result.tests.push_back(test);
  }
  for (const KeywordEntry& entry : keyword_table()) {
    run_result.settings.push_back({entry.row.name, keyword_value_text(entry)});
  }
}

void finish_aborted_run(const char* reason) {
  run_result.status = RunStatus::aborted;
  run_result.exit_status = 1;
  run_result.message = reason;
  run_result.end_time = local_time_text();
  close_output_file();
}

struct TestContext {
  int index;
};

double next_score(void* context) {
  const int index = static_cast<TestContext*>(context)->index;
  test_table[index]->run();
  return read_score(index);
}

void record_sizes(int index, TestResult& test) {
  const Workload& workload = *test_table[index];
  test.sizes.clear();
  for (std::size_t k = 0; k < workload.size_count; ++k) {
    test.sizes.push_back({workload.sizes[k].name,
                          setting_field_value(workload.sizes[k].field)});
  }
}

void run_test(int index, TestResult& test) {
  test.calibrated_in_run = *test_table[index]->calibrated == 0;
  const std::uint64_t ticks_before = measured_ticks_total();
  const auto wall_start = std::chrono::steady_clock::now();

  TestContext context{index};
  ConfidenceRun run{};
  // Several copies: every run is all copies at once, scored by their sum.
  const bool multi_copy = run_result.copies > 1;
  CopyGroup copies;
  if (multi_copy) copies_start(&copies, index, run_result.copies, pin_copies != 0);
  run_with_confidence(multi_copy ? copies_next_score : next_score,
                      multi_copy ? static_cast<void*>(&copies) : &context, &run);
  if (multi_copy) copies_stop(&copies);

  test.wall_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  test.timed_seconds = static_cast<double>(measured_ticks_total() - ticks_before) / 100.0;
  if (multi_copy) {
    // The timed work behind the scores is the copies', summed over copies;
    // this process only calibrated (its measurement was discarded).
    test.timed_seconds = static_cast<double>(copies.timed_ticks) / 100.0;
    test.copy_scores = copies.scores;
  }
  test.scores.assign(run.scores, run.scores + run.run_count);
  for (int k = 0; k < confidence_samples; ++k) test.kept[k] = run.kept[k];
  test.mean = run.mean;
  test.deviation = run.deviation;
  test.half_width = run.half_width;
  test.run_count = run.run_count;
  test.settled = run.settled;
  test.index = run.mean / test.baseline_rate;
  record_sizes(index, test);
  test.finished = true;
}

void compute_overall() {
  double integer_product = 1.0;
  double float_product = 1.0;
  for (const TestResult& test : run_result.tests) {
    if (!test.finished) continue;
    if (test.is_float) {
      float_product *= test.index;
      run_result.has_float_index = true;
    } else {
      integer_product *= test.index;
      run_result.has_integer_index = true;
    }
  }
  run_result.integer_index = integer_index(integer_product);
  run_result.float_index = float_index(float_product);
}

}  // namespace

void set_run_defaults() {
  set_run_setting_defaults();
  mem_reset_table();
  for (std::int32_t& enabled : tests_enabled) enabled = 1;
  spread_min_seconds();
  set_record_defaults();
  clear_written_keywords();
  output_file_name.clear();
  record_file_name.clear();
  console_reset();
}

// The exponents are the decimal constants as written, not 1/7 and 1/3, so
// the indexes stay comparable with every earlier report.
double integer_index(double integer_product) {
  return std::pow(integer_product, 0.142857);
}

double float_index(double float_product) { return std::pow(float_product, 0.33333); }

const RunResult& current_run_result() { return run_result; }

int run_benchmark(int argc, char** argv) {
  set_run_defaults();
  const char* program_name = (argc > 0 && argv[0] != nullptr) ? argv[0] : "quorvex";
  switch (handle_arguments(argc, argv)) {
    case ArgumentsVerdict::run: break;
    case ArgumentsVerdict::help: print_help(program_name); return 0;
    case ArgumentsVerdict::version: return 0;
    case ArgumentsVerdict::bad: print_usage(program_name); return 1;
  }
  // Refused settings and an output file that cannot be opened end the run
  // before anything of the report is written or any file is created.
  if (report_bad_settings() != 0) return 1;
  if (!open_output_file()) return 1;
  start_run_result();
  set_abort_handler(finish_aborted_run);

  print_banner();
  if (show_all_stats != 0) print_all_stats_header(run_result.copies);

  char line[256];
  for (int i = 0; i < test_count; ++i) {
    if (tests_enabled[i] == 0) continue;
    TestResult& test = run_result.tests[static_cast<std::size_t>(i)];
    std::snprintf(line, sizeof line, "%s:", test.name.c_str());
    emit_text(line);
    run_test(i, test);
    print_test_result(i, test);
    warn_about_scores(test);
  }

  console_write("...done...\n");
  compute_overall();
  if (custom_run == 0) print_overall(run_result);

  set_abort_handler(nullptr);
  run_result.status = RunStatus::complete;
  run_result.end_time = local_time_text();
  run_result.exit_status = close_output_file() ? 0 : 1;
  return run_result.exit_status;
}
