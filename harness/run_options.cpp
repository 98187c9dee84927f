// The run settings that only the harness reads; their defaults live in
// their keyword rows.
#include "harness/run_options.h"

std::uint32_t default_min_seconds;
std::int32_t show_all_stats;
std::int32_t custom_run;
std::int32_t copies_setting;
std::int32_t pin_copies;
std::string output_file_name;
std::string record_file_name;
std::int32_t quiet_run;
std::int32_t validate_results;
std::int32_t rerun_disturbed;
std::int32_t record_host;

int echo_to_file = 0;
std::FILE* output_file = nullptr;
