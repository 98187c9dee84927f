// Warnings about the conditions of a measurement.
#include "harness/conditions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "record/build_info.h"

namespace {

// The first line of a small file, without its line end; empty when absent.
std::string first_line(const char* path) {
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) return "";
  char line[256] = "";
  // A null from fgets means an empty file or a failed read; the buffer is emptied again so that
  // both return "" like a file that cannot be opened.
  if (std::fgets(line, sizeof line, file) == nullptr) line[0] = '\0';
  std::fclose(file);
  // strcspn gives the length when there is no line end, so a line cut at 255 characters just has
  // its terminator rewritten.
  line[std::strcspn(line, "\r\n")] = '\0';
  return line;
}

// The tracer's process id from a /proc status file; 0 when none or unknown.
long tracer_pid(const char* path) {
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) return 0;
  char line[256];
  long pid = 0;
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (std::strncmp(line, "TracerPid:", 10) == 0) {
      // The 10 skips "TracerPid:" and strtol skips the blank after it.
      pid = std::strtol(line + 10, nullptr, 10);
      break;
    }
  }
  std::fclose(file);
  return pid;
}

}  // namespace

std::vector<std::string> measurement_conditions(int logical_cpus,
                                                const ConditionPaths& paths) {
  std::vector<std::string> warnings;
  const std::optional<std::string> governor = machine_governor(paths.machine);
  // An unknown governor gives no warning.
  if (governor && *governor != "performance") {
    warnings.push_back("the CPU frequency governor is " + *governor +
                       ", not performance: the clock speed may change during the run");
  }

  const std::string load = first_line(paths.loadavg.c_str());
  if (!load.empty() && logical_cpus > 0) {
    // strtod stops at the first space, so of "2.50 1.75 1.20 3/400 999" only 2.50 is used.
    const double one_minute = std::strtod(load.c_str(), nullptr);
    // More than a quarter of the CPUs busy: with 6 CPUs the limit is 1.5, which integer division
    // would cut to 1.
    if (one_minute > logical_cpus / 4.0) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "the machine is busy: load average %.2f over the last minute on %d "
                    "CPUs",
                    one_minute, logical_cpus);
      warnings.push_back(text);
    }
  }

#if !defined(__OPTIMIZE__)
  // Decided by the flags this source file is compiled with.
  warnings.push_back("this quorvex is not an optimised build");
#endif
  const BuildInfo build = quorvex_build_info();
  if (build.assertions) warnings.push_back("this quorvex is built with assertions");
  if (build.sanitizers) warnings.push_back("this quorvex is built with sanitizers");

  if (tracer_pid(paths.status.c_str()) != 0) {
    warnings.push_back("quorvex runs under a debugger or tracer");
  }
  const char* preload = std::getenv("LD_PRELOAD");
  // Valgrind does not trace through ptrace, so TracerPid stays 0 under it; its preloaded libraries
  // give it away.
  if (preload != nullptr && (std::strstr(preload, "valgrind") != nullptr ||
                             std::strstr(preload, "vgpreload") != nullptr)) {
    warnings.push_back("quorvex runs under valgrind");
  }
  return warnings;
}
