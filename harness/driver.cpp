// The run driver.
#include "harness/driver.h"

#include <cmath>
#include <cstdio>

#include "harness/command_file.h"
#include "harness/confidence.h"
#include "harness/report.h"
#include "harness/settings_check.h"
#include "harness/test_table.h"
#include "support/memory.h"
#include "support/run_settings.h"
#include "workloads/params.h"

void set_run_defaults() {
  set_run_setting_defaults();
  mem_reset_table();
  for (std::int32_t& enabled : tests_enabled) enabled = 1;
  spread_min_seconds();
  set_record_defaults();
}

// The exponents are the decimal constants as written, not 1/7 and 1/3, so
// the indexes stay comparable with every earlier report.
double integer_index(double integer_product) {
  return std::pow(integer_product, 0.142857);
}

double float_index(double float_product) { return std::pow(float_product, 0.33333); }

int run_benchmark(int argc, char** argv) {
  set_run_defaults();
  double integer_product = 1.0;
  double float_product = 1.0;

  const char* program_name = (argc > 0 && argv[0] != nullptr) ? argv[0] : "quorvex";
  for (int i = 1; i < argc; ++i) {
    if (handle_argument(argv[i]) == -1) print_usage(program_name);
  }
  refuse_bad_settings();

  print_banner();
  if (show_all_stats != 0) print_all_stats_header();

  char line[256];
  for (int i = 0; i < test_count; ++i) {
    if (tests_enabled[i] == 0) continue;
    std::snprintf(line, sizeof line, "%s:", test_names[i]);
    emit_text(line);

    double mean = 0.0;
    double deviation = 0.0;
    int run_count = 0;
    run_with_confidence(i, &mean, &deviation, &run_count);
    const double index = mean / baseline_rates[i];
    std::snprintf(line, sizeof line, "  Iterations/sec.: %lf  Index: %lf\n", mean, index);
    emit_text(line);
    if (is_float_test(i)) {
      float_product *= index;
    } else {
      integer_product *= index;
    }

    if (show_all_stats != 0) {
      std::snprintf(line, sizeof line,
                    "  Standard Deviation: %lf\n  Number of runs: %lu\n", deviation,
                    static_cast<unsigned long>(run_count));
      emit_text(line);
      print_test_params(i);
    }
  }

  std::printf("...done...\n");
  std::fflush(stdout);
  if (custom_run == 0) {
    emit_text("===========OVERALL============\n");
    std::snprintf(line, sizeof line, "INTEGER INDEX: %lf\nFLOATING-POINT INDEX: %lf\n",
                  integer_index(integer_product), float_index(float_product));
    emit_text(line);
    emit_text(" (90 MHz Dell Pentium = 1.00)\n");
    emit_text("==============================\n");
  }
  return 0;
}
