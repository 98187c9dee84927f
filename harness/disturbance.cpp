// What disturbed a run, from the kernel's per-process figures.
#include "harness/disturbance.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// The first line of `path` that starts with `key`, without the key; empty
// when the file or the line is missing.
std::optional<std::string> line_after(const std::string& path, const char* key) {
  std::ifstream file(path);
  std::string line;
  const std::size_t length = std::strlen(key);
  while (std::getline(file, line)) {
    // A line shorter than the key compares unequal, so it is skipped. The space at the end of "cpu
    // " keeps the per-CPU lines such as "cpu0" from matching.
    if (line.compare(0, length, key) == 0) return line.substr(length);
  }
  return std::nullopt;
}

// The whole number of a line's rest after its key: after its last ':',
// or the whole rest when the key took the colon.
std::optional<std::int64_t> number_after_colon(const std::optional<std::string>& line) {
  if (!line) return std::nullopt;
  // The key "se.nr_migrations" leaves the padding and the colon in the rest, while
  // "nonvoluntary_ctxt_switches:" has already consumed its colon; both forms end up at the digits.
  const std::size_t colon = line->rfind(':');
  const std::size_t start = colon == std::string::npos ? 0 : colon + 1;
  long long value = 0;
  // Text without a number and negative values give an empty result, so an unreadable count is
  // never mistaken for 0.
  if (std::sscanf(line->c_str() + start, "%lld", &value) != 1 || value < 0) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(value);
}

// An unknown figure on either side makes the difference unknown, not 0; a figure that went
// backwards counts as 0.
std::optional<double> difference(const std::optional<double>& before,
                                 const std::optional<double>& after) {
  if (!before || !after) return std::nullopt;
  return std::max(0.0, *after - *before);
}

std::optional<std::int64_t> difference(const std::optional<std::int64_t>& before,
                                       const std::optional<std::int64_t>& after) {
  if (!before || !after) return std::nullopt;
  return std::max<std::int64_t>(0, *after - *before);
}

}  // namespace

ProcFiles proc_files_of(int pid) {
  ProcFiles files;
  // Only the process directory changes: steal time belongs to the whole host, so stat keeps its
  // default.
  files.process = "/proc/" + std::to_string(pid);
  return files;
}

ProcessSample sample_process(const ProcFiles& files, int cpus) {
  ProcessSample sample;
  // The steady clock's epoch is arbitrary, so only the difference of two samples has a meaning.
  sample.wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
  // schedstat: nanoseconds on a CPU, nanoseconds waiting on a run queue.
  {
    std::ifstream file(files.process + "/schedstat");
    unsigned long long on_cpu = 0;
    unsigned long long waiting = 0;
    // Both numbers must parse, or both figures stay empty.
    if (file >> on_cpu >> waiting) {
      sample.cpu = static_cast<double>(on_cpu) * 1e-9;
      sample.wait = static_cast<double>(waiting) * 1e-9;
    }
  }
  // The "cpu " line sums every CPU: user nice system idle iowait irq
  // softirq steal ..., in USER_HZ.
  if (const auto line = line_after(files.stat, "cpu "); line && cpus > 0) {
    // Each extraction overwrites value, so after eight of them it holds the eighth field, steal. A
    // shorter line stops the loop early and leaves steal empty.
    std::istringstream fields(*line);
    unsigned long long value = 0;
    int read = 0;
    while (read < 8 && fields >> value) ++read;
    const long hz = sysconf(_SC_CLK_TCK);
    if (read == 8 && hz > 0) {
      // With 100 ticks per second and 4 CPUs, 400 ticks become 1 second per CPU, comparable with
      // one process's wall time.
      sample.steal = static_cast<double>(value) / static_cast<double>(hz) / cpus;
    }
  }
  sample.involuntary_switches =
      number_after_colon(line_after(files.process + "/status", "nonvoluntary_ctxt_switches:"));
  sample.migrations =
      number_after_colon(line_after(files.process + "/sched", "se.nr_migrations"));
  return sample;
}

RunDisturbance disturbance_between(const ProcessSample& before, const ProcessSample& after) {
  RunDisturbance run;
  run.wall = std::max(0.0, after.wall - before.wall);
  run.cpu = difference(before.cpu, after.cpu);
  run.wait = difference(before.wait, after.wait);
  run.steal = difference(before.steal, after.steal);
  run.involuntary_switches = difference(before.involuntary_switches, after.involuntary_switches);
  run.migrations = difference(before.migrations, after.migrations);
  // Steal, switches and migrations are already filled in and are returned even when no disturbance
  // can be computed.
  if (!run.cpu || !run.wait) return run;
  run.stopped = std::max(0.0, run.wall - *run.cpu - *run.wait);
  if (run.wall <= 0.0) {
    run.disturbance = 0.0;
    return run;
  }
  // For a wall time of 10 s with 8 s on a CPU, 1.2 s waiting and 0.5 s steal, stopped is 0.8 s,
  // lost is 2.5 s and the disturbance 0.25.
  const double lost = *run.wait + run.steal.value_or(0.0) + *run.stopped;
  // Steal is added on top of parts that already fill the wall time, so the sum can exceed it;
  // hence the cap at 1.
  run.disturbance = std::min(1.0, lost / run.wall);
  run.disturbed = *run.disturbance >= disturbance_threshold;
  return run;
}

RunDisturbance most_disturbed(const std::vector<RunDisturbance>& copies) {
  if (copies.empty()) return RunDisturbance{};
  const RunDisturbance* worst = &copies.front();
  for (const RunDisturbance& copy : copies) {
    // Any known figure beats an unknown one, and a tie keeps the earlier copy. The result is one
    // copy's figures whole, never a mix of several.
    if (copy.disturbance && (!worst->disturbance || *copy.disturbance > *worst->disturbance)) {
      worst = &copy;
    }
  }
  return *worst;
}

std::string disturbance_warning(const TestResult& test) {
  int disturbed = 0;
  const RunDisturbance* worst = nullptr;
  for (const RunDisturbance& run : test.disturbance) {
    if (!run.disturbed) continue;
    ++disturbed;
    if (worst == nullptr || run.disturbance.value_or(0.0) > worst->disturbance.value_or(0.0)) {
      worst = &run;
    }
  }
  if (worst == nullptr) return {};
  const double wait = worst->wait.value_or(0.0);
  const double steal = worst->steal.value_or(0.0);
  const double stopped = worst->stopped.value_or(0.0);
  // Waiting wins every tie for the largest part, and steal wins a tie with stopped.
  const char* cause = "waiting for a CPU";
  if (steal > wait && steal >= stopped) {
    cause = "stolen by the host";
  } else if (stopped > wait && stopped > steal) {
    cause = "stopped";
  }
  char text[240];
  // The percentage is the worst run's whole lost share, not just the part due to the named cause.
  // An overlong test name is cut off at the buffer's size.
  std::snprintf(text, sizeof text, "%s: %d of %zu runs disturbed (up to %.0f%% of their time %s)",
                test.name.c_str(), disturbed, test.disturbance.size(),
                100.0 * worst->disturbance.value_or(0.0), cause);
  return text;
}
