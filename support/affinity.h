// CPU affinity of this process: the CPUs it may run on, and pinning it to one.
#pragma once

#include <vector>

// The CPUs of this process's affinity mask, ascending; empty when the mask
// cannot be read.
std::vector<int> affinity_cpus();

// Restricts this process to `cpu`. Returns 0, or the error (errno value)
// that kept it from being pinned.
int affinity_pin(int cpu);
