// Run settings and their defaults.
#include "support/run_settings.h"

std::int32_t min_pass_ticks = 60;
std::uint32_t default_min_seconds = 5;
int show_all_stats = 0;
int custom_run = 0;
std::uint32_t alloc_alignment = 8;
std::int32_t copies_setting = 1;
std::int32_t pin_copies = 0;
int echo_to_file = 0;
std::FILE* output_file = nullptr;

void set_run_setting_defaults() {
  min_pass_ticks = 60;
  default_min_seconds = 5;
  show_all_stats = 0;
  custom_run = 0;
  alloc_alignment = 8;
  copies_setting = 1;
  pin_copies = 0;
  echo_to_file = 0;
}
