// CPU affinity of this process: the CPUs it may run on, and pinning it to one.
#pragma once

#include <string>
#include <vector>

// The CPUs of this process's affinity mask, ascending; empty when the mask
// cannot be read.
std::vector<int> affinity_cpus();

// Restricts this process to `cpu`. Returns 0, or the error (errno value)
// that kept it from being pinned.
int affinity_pin(int cpu);

// Holds `cpu` for this process against other processes that ask the same:
// an exclusive, non-blocking lock on DIRECTORY/quorvex-cpu-N.lock, which the
// kernel releases when the process ends in any way. Returns the descriptor
// holding it (close-on-exec, kept open while the CPU is held), -1 when
// another process holds it, -2 when the lock file cannot be opened.
int affinity_lock(int cpu, const std::string& directory);

// The allowed CPUs as short text: "0-3", "0,2,5-7".
std::string affinity_cpus_text(const std::vector<int>& cpus);
