// Machine provenance: processor, logical CPUs, memory, operating system,
// CPU frequency governor, host name and machine id, as the operating system
// reports them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The files the facts are read from; the defaults are the operating
// system's own. Tests pass their own files.
struct MachinePaths {
  std::string cpuinfo = "/proc/cpuinfo";
  std::string governor = "/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor";
  // The machine id: the first of these files that holds one.
  std::string machine_id = "/etc/machine-id";
  std::string machine_id_fallback = "/var/lib/dbus/machine-id";
};

struct MachineInfo {
  std::optional<std::string> cpu_model;  // /proc/cpuinfo "model name"
  std::int64_t logical_cpus = 0;         // online logical CPUs; 0 when unknown
  std::int64_t memory_bytes = 0;         // physical memory; 0 when unknown
  std::string os;                        // uname: "sysname release machine"
  std::optional<std::string> governor;   // CPU 0's frequency governor
  // Who the machine is; both nothing when the run leaves them out
  // (RECORDHOST=F) or the OS gives none.
  std::optional<std::string> host;        // the host name (uname nodename)
  std::optional<std::string> machine_id;  // e.g. /etc/machine-id's line
};

// Reads every field afresh.
MachineInfo machine_info(const MachinePaths& paths = {});

// The processor model the OS names; nothing when it names none (e.g. most
// ARM kernels).
std::optional<std::string> machine_cpu_model(const MachinePaths& paths = {});

// The first line of the governor file without surrounding blanks; nothing
// when the file is missing or empty.
std::optional<std::string> machine_governor(const MachinePaths& paths = {});

// The first line, without blanks, of the first machine-id file that has one;
// nothing when neither has.
std::optional<std::string> machine_id(const MachinePaths& paths = {});

// The host name; nothing when the OS gives an empty one.
std::optional<std::string> machine_host_name();
