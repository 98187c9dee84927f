// Routines over a workload's descriptor.
#include "workloads/workload.h"

#include <cstring>

// Copies the defaults over the whole record, carrying min_seconds across in a local because the
// copy overwrites it.
void workload_set_defaults(const Workload& workload) {
  const std::uint32_t min_seconds = *workload.min_seconds;
  std::memcpy(workload.params.record, workload.params.defaults, workload.params.size);
  *workload.min_seconds = min_seconds;
}
