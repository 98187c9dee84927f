// CPU affinity through sched_getaffinity and sched_setaffinity, with masks
// sized at run time so that machines with many CPUs are read whole.
#include "support/affinity.h"

#include <sched.h>

#include <cerrno>
#include <cstddef>

std::vector<int> affinity_cpus() {
  std::vector<int> cpus;
  // The mask grows until it holds every CPU the kernel knows.
  for (int possible = 1024; possible <= (1 << 20); possible *= 2) {
    cpu_set_t* set = CPU_ALLOC(possible);
    if (set == nullptr) break;
    const std::size_t size = CPU_ALLOC_SIZE(possible);
    CPU_ZERO_S(size, set);
    if (sched_getaffinity(0, size, set) == 0) {
      for (int cpu = 0; cpu < possible; ++cpu) {
        if (CPU_ISSET_S(static_cast<std::size_t>(cpu), size, set)) cpus.push_back(cpu);
      }
      CPU_FREE(set);
      break;
    }
    const bool too_small = errno == EINVAL;
    CPU_FREE(set);
    if (!too_small) break;
  }
  return cpus;
}

int affinity_pin(int cpu) {
  if (cpu < 0) return EINVAL;
  const std::size_t size = CPU_ALLOC_SIZE(cpu + 1);
  cpu_set_t* set = CPU_ALLOC(cpu + 1);
  if (set == nullptr) return ENOMEM;
  CPU_ZERO_S(size, set);
  CPU_SET_S(static_cast<std::size_t>(cpu), size, set);
  const int error = sched_setaffinity(0, size, set) == 0 ? 0 : errno;
  CPU_FREE(set);
  return error;
}
