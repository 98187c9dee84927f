// Machine provenance: processor, logical CPUs, memory, operating system and
// CPU frequency governor, as the operating system reports them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct MachineInfo {
  std::optional<std::string> cpu_model;  // /proc/cpuinfo "model name"
  std::int64_t logical_cpus = 0;         // online logical CPUs; 0 when unknown
  std::int64_t memory_bytes = 0;         // physical memory; 0 when unknown
  std::string os;                        // uname: "sysname release machine"
  std::optional<std::string> governor;   // CPU 0's frequency governor
};

// Reads every field afresh.
MachineInfo machine_info();

// The processor model the OS names; nothing when it names none (e.g. most
// ARM kernels).
std::optional<std::string> machine_cpu_model();

// The first line of /sys/devices/system/cpu/cpu0/cpufreq/scaling_governor
// without surrounding blanks; nothing when the file is missing or empty.
// Tests point it at another file with QUORVEX_TEST_GOVERNOR_FILE.
std::optional<std::string> machine_governor();
