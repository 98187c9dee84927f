// Machine provenance: processor, logical CPUs, memory, operating system and
// CPU frequency governor, as the operating system reports them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The files the facts are read from; the defaults are the operating
// system's own. Tests pass their own files.
struct MachinePaths {
  std::string cpuinfo = "/proc/cpuinfo";
  std::string governor = "/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor";
};

struct MachineInfo {
  std::optional<std::string> cpu_model;  // /proc/cpuinfo "model name"
  std::int64_t logical_cpus = 0;         // online logical CPUs; 0 when unknown
  std::int64_t memory_bytes = 0;         // physical memory; 0 when unknown
  std::string os;                        // uname: "sysname release machine"
  std::optional<std::string> governor;   // CPU 0's frequency governor
};

// Reads every field afresh.
MachineInfo machine_info(const MachinePaths& paths = {});

// The processor model the OS names; nothing when it names none (e.g. most
// ARM kernels).
std::optional<std::string> machine_cpu_model(const MachinePaths& paths = {});

// The first line of the governor file without surrounding blanks; nothing
// when the file is missing or empty.
std::optional<std::string> machine_governor(const MachinePaths& paths = {});
