// The run settings that support/ and the workloads read; their defaults
// live in their keyword rows.
#include "support/run_settings.h"

std::int32_t min_pass_ticks = min_pass_ticks_default;
std::uint32_t alloc_alignment = alloc_alignment_default;
