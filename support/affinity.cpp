// CPU affinity through sched_getaffinity and sched_setaffinity, with masks
// sized at run time so that machines with many CPUs are read whole.
#include "support/affinity.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <unistd.h>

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

int affinity_lock(int cpu, const std::string& directory) {
  std::string path = directory;
  path += "/quorvex-cpu-";
  path += std::to_string(cpu);
  path += ".lock";
  // Read-only is enough for flock, so a file another user made serves too;
  // a symbolic link planted in its place is not followed.
  const int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return -2;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EINTR) continue;
    close(fd);
    return error == EWOULDBLOCK ? -1 : -2;
  }
  return fd;
}

std::string affinity_cpus_text(const std::vector<int>& cpus) {
  std::string text;
  for (std::size_t i = 0; i < cpus.size();) {
    std::size_t j = i;
    while (j + 1 < cpus.size() && cpus[j + 1] == cpus[j] + 1) ++j;
    if (!text.empty()) text += ',';
    text += std::to_string(cpus[i]);
    if (j > i) {
      // Appended piece by piece: GCC 12 warns (-Wrestrict) on "-" + string.
      text += '-';
      text += std::to_string(cpus[j]);
    }
    i = j + 1;
  }
  return text;
}
