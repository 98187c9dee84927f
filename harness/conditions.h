// Conditions that are likely to distort a measurement, found before the
// banner: each becomes one warning on standard error and in the record.
#pragma once

#include <string>
#include <vector>

#include "record/machine_info.h"

// The files the checks read; the defaults are the operating system's own.
struct ConditionPaths {
  MachinePaths machine;  // the governor
  std::string loadavg = "/proc/loadavg";
  std::string status = "/proc/self/status";  // this process's TracerPid
};

// The warnings for this machine and build, in a fixed order.
std::vector<std::string> measurement_conditions(int logical_cpus,
                                                const ConditionPaths& paths = {});
