// Machine provenance from /proc, /sys, sysconf and uname.
#include "record/machine_info.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// Cuts by position: in " abc \n" the first non-blank is at 1 and the last at 3, so substr takes 3
// - 1 + 1 = 3 characters. Text of blanks alone gives an empty string, which both callers treat as
// no value.
std::string trimmed(const char* text) {
  const char* const blanks = " \t\r\n";
  std::string value(text);
  const std::size_t first = value.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return value.substr(first, value.find_last_not_of(blanks) - first + 1);
}

}  // namespace

std::optional<std::string> machine_cpu_model(const MachinePaths& paths) {
  std::FILE* info = std::fopen(paths.cpuinfo.c_str(), "r");
  if (info == nullptr) return std::nullopt;
  std::optional<std::string> model;
  char line[512];
  // Ends at the first processor entry with a non-empty name; a blank value leaves model unset, so
  // the search goes on to the next entry. fgets hands over a line too long for the buffer in
  // pieces, each tested like a line of its own.
  while (!model && std::fgets(line, sizeof line, info) != nullptr) {
    if (std::strncmp(line, "model name", 10) != 0) continue;
    const char* value = std::strchr(line, ':');
    if (value == nullptr) continue;
    std::string name = trimmed(value + 1);
    if (!name.empty()) model = name;
  }
  std::fclose(info);
  return model;
}

namespace {

// The first line of a small file without surrounding blanks; nothing when
// the file is missing or that line is empty.
std::optional<std::string> first_line(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return std::nullopt;
  char line[128];
  const bool got = std::fgets(line, sizeof line, file) != nullptr;
  std::fclose(file);
  if (!got) return std::nullopt;
  std::string name = trimmed(line);
  if (name.empty()) return std::nullopt;
  return name;
}

}  // namespace

std::optional<std::string> machine_governor(const MachinePaths& paths) {
  return first_line(paths.governor);
}

std::optional<std::string> machine_id(const MachinePaths& paths) {
  std::optional<std::string> id = first_line(paths.machine_id);
  // The fallback file is opened only when the first one is missing or its first line is blank.
  return id ? id : first_line(paths.machine_id_fallback);
}

std::optional<std::string> machine_host_name() {
  struct utsname names;
  if (uname(&names) != 0 || names.nodename[0] == '\0') return std::nullopt;
  return std::string(names.nodename);
}

MachineInfo machine_info(const MachinePaths& paths) {
  MachineInfo info;
  info.cpu_model = machine_cpu_model(paths);
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf returns -1 for a figure it cannot tell; the field then keeps its 0 for unknown.
  if (cpus > 0) info.logical_cpus = cpus;
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages > 0 && page_size > 0) {
    // Widened before multiplying so that the product is formed in 64 bits: 4194304 pages of 4096
    // bytes make 17179869184.
    info.memory_bytes = static_cast<std::int64_t>(pages) * page_size;
  }
  struct utsname names;
  if (uname(&names) == 0) {
    info.os = std::string(names.sysname) + ' ' + names.release + ' ' + names.machine;
  }
  info.governor = machine_governor(paths);
  info.host = machine_host_name();
  info.machine_id = machine_id(paths);
  return info;
}
