// The JSON record: RunResult to JSON, atomic writing, and reading back.
#include "record/json_record.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>

#include "record/build_info.h"
#include "record/machine_info.h"
#include "record/record_format.h"

namespace {

using nlohmann::ordered_json;

// A figure; JSON has no infinities or NaN, so those become null.
ordered_json record_figure(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

template <typename Numbers>
ordered_json record_figures(const Numbers& values) {
  ordered_json array = ordered_json::array();
  for (const double value : values) array.push_back(record_figure(value));
  return array;
}

ordered_json record_text_or_null(const std::string& text) {
  if (text.empty()) return nullptr;
  return text;
}

ordered_json record_count_or_null(std::int64_t count) {
  if (count <= 0) return nullptr;
  return count;
}

ordered_json optional_figure(const std::optional<double>& value) {
  if (!value) return nullptr;
  return record_figure(*value);
}

ordered_json optional_count(const std::optional<std::int64_t>& value) {
  if (!value) return nullptr;
  return *value;
}

// One figure or null per run, in the order of the scores.
ordered_json optional_figures(const std::vector<std::optional<double>>& values) {
  ordered_json array = ordered_json::array();
  for (const std::optional<double>& value : values) array.push_back(optional_figure(value));
  return array;
}

// One object per run, in the order of the scores.
ordered_json disturbance_json(const std::vector<RunDisturbance>& runs) {
  ordered_json array = ordered_json::array();
  for (const RunDisturbance& run : runs) {
    ordered_json entry;
    entry["wall"] = record_figure(run.wall);
    entry["cpu"] = optional_figure(run.cpu);
    entry["wait"] = optional_figure(run.wait);
    entry["steal"] = optional_figure(run.steal);
    entry["stopped"] = optional_figure(run.stopped);
    entry["involuntary_switches"] = optional_count(run.involuntary_switches);
    entry["migrations"] = optional_count(run.migrations);
    entry["disturbance"] = optional_figure(run.disturbance);
    entry["disturbed"] = run.disturbed;
    array.push_back(entry);
  }
  return array;
}

ordered_json build_json(const BuildInfo& info) {
  ordered_json build;
  build["compiler"] = info.compiler;
  build["compiler_version"] = info.compiler_version;
  build["build_type"] = info.build_type;
  build["flags"] = info.flags;
  build["architecture"] = info.architecture;
  build["features"] = info.features;
  build["assertions"] = info.assertions;
  build["sanitizers"] = info.sanitizers;
  return build;
}

ordered_json machine_json(const MachineInfo& info) {
  ordered_json machine;
  machine["cpu_model"] = info.cpu_model ? ordered_json(*info.cpu_model) : nullptr;
  machine["logical_cpus"] = record_count_or_null(info.logical_cpus);
  machine["memory_bytes"] = record_count_or_null(info.memory_bytes);
  machine["os"] = info.os;
  machine["governor"] = info.governor ? ordered_json(*info.governor) : nullptr;
  machine["host"] = info.host ? ordered_json(*info.host) : nullptr;
  machine["machine_id"] = info.machine_id ? ordered_json(*info.machine_id) : nullptr;
  return machine;
}

ordered_json settings_json(const RunResult& result) {
  ordered_json keywords = ordered_json::object();
  ordered_json changes_work = ordered_json::object();
  for (const SettingValue& setting : result.settings) {
    keywords[setting.keyword] = setting.value;
    changes_work[setting.keyword] = setting.changes_work;
  }
  ordered_json training = nullptr;
  if (result.training_source == "built-in") {
    training = {{"source", "built-in"}, {"path", nullptr}, {"sha256", nullptr}};
  } else if (!result.training_source.empty()) {
    training = {{"source", "file"},
                {"path", result.training_source},
                {"sha256", record_text_or_null(result.training_sha256)}};
  }
  // Values as the command files take them, counts as numbers.
  ordered_json repeat = ordered_json::object();
  for (const SettingValue& setting : result.repeat)
    repeat[setting.keyword] = setting.value;
  return {{"keywords", keywords},
          {"changes_work", changes_work},
          {"training_set", training},
          {"repeat", repeat}};
}

// The signal that ended the run; null when none did (or one the record has
// no name for).
ordered_json signal_json(int signal_number) {
  const char* name = record_signal_name(signal_number);
  if (name == nullptr) return nullptr;
  return name;
}

// Where a test's wall time went; null for a test that did not run.
ordered_json time_json(const TimeSplit& time) {
  if (!time.present) return nullptr;
  ordered_json entry;
  for (const RecordTimePart& part : record_time_parts) {
    entry[part.key] = record_figure(time.*part.seconds);
  }
  return entry;
}

// The statistics of the confidence loop's end exist only for a finished
// test; times only for a test that ran.
ordered_json test_json(const TestResult& test) {
  const bool finished = test.enabled && test.finished;
  ordered_json entry;
  entry["name"] = test.name;
  entry["group"] = record_group_name(test.is_float);
  entry["enabled"] = test.enabled;
  entry["finished"] = finished;
  const ConfidenceSummary& summary = test.confidence;
  double kept[confidence_samples];
  for (int k = 0; k < confidence_samples; ++k) kept[k] = kept_score(summary, k);
  entry["scores"] = record_figures(summary.scores);
  entry["ticks"] = test.ticks;
  entry["oncpu_seconds"] = optional_figures(test.oncpu_seconds);
  entry["oncpu_score"] = optional_figures(test.oncpu_scores);
  entry["disturbance"] = disturbance_json(test.disturbance);
  entry["kept"] = finished ? record_figures(kept) : nullptr;
  entry["mean"] = finished ? record_figure(summary.mean) : nullptr;
  entry["deviation"] = finished ? record_figure(summary.deviation) : nullptr;
  entry["half_width"] = finished ? record_figure(summary.half_width) : nullptr;
  entry["run_count"] = summary.scores.size();
  entry["settled"] = finished && summary.settled;
  ordered_json sizes = ordered_json::object();
  for (const SizeValue& size : test.sizes) sizes[size.name] = size.value;
  entry["sizes"] = sizes;
  entry["calibrated"] = test.calibrated_in_run;
  entry["timed_seconds"] = test.enabled ? record_figure(test.timed_seconds) : nullptr;
  entry["wall_seconds"] = test.enabled ? record_figure(test.wall_seconds) : nullptr;
  entry["baseline_rate"] = record_figure(test.baseline_rate);
  entry["index"] = finished ? record_figure(test.index) : nullptr;
  entry["validation"] = {{"state", record_validation_name(test.validation)},
                         {"detail", record_text_or_null(test.validation_detail)}};
  ordered_json copies = nullptr;
  if (!test.copy_scores.empty()) {
    copies = ordered_json::array();
    for (const std::vector<double>& scores : test.copy_scores) {
      copies.push_back(record_figures(scores));
    }
  }
  entry["copy_scores"] = copies;
  entry["probe_rates"] = record_figures(test.probe_rates);
  entry["stable"] = test.stable;
  entry["time"] = time_json(test.time);
  return entry;
}

// A group's index, as the run result keeps it (see group_overall).
ordered_json overall_json(const GroupOverall& overall) {
  if (!overall.present) return nullptr;
  return {{"index", record_figure(overall.index)},
          {"low", record_figure(overall.low)},
          {"high", record_figure(overall.high)}};
}

std::string system_reason(int code) { return std::strerror(code); }

bool write_all(int file, const std::string& text, int* code) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t written = ::write(file, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      *code = errno;
      return false;
    }
    if (written == 0) {
      *code = EIO;
      return false;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  return true;
}

// Into an existing file that is not a regular one: no temporary file and no
// rename (renaming over a device node would replace the device). Opened
// without blocking so a FIFO nobody reads is an error (ENXIO), not a hang.
bool write_in_place(const std::string& path, const std::string& text, int* code) {
  const int file = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (file < 0) {
    *code = errno;
    return false;
  }
  const int flags = ::fcntl(file, F_GETFL);
  bool ok = flags != -1 && ::fcntl(file, F_SETFL, flags & ~O_NONBLOCK) != -1;
  if (!ok) *code = errno;
  ok = ok && write_all(file, text, code);
  if (::close(file) != 0 && ok) {
    *code = errno;
    ok = false;
  }
  return ok;
}

// The directory part of `path` ("." for a bare name) and the name in it.
std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_name_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Removes "<name>.<pid>.tmp" files beside `path` whose process no longer
// exists: what a writer killed between naming its temporary file and the
// rename left behind (or, where unnamed files are not supported, a writer
// killed at any point of its write). A file of a live process, or of a pid
// this process may not signal, is left alone; a pid reused since only keeps
// a stale file a little longer.
void remove_stale_temporaries(const std::string& path) {
  const std::string directory = directory_of(path);
  const std::string prefix = base_name_of(path) + '.';
  DIR* listing = ::opendir(directory.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - 4, 4, ".tmp") != 0) {
      continue;
    }
    const std::string digits =
        name.substr(prefix.size(), name.size() - prefix.size() - 4);
    if (digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    const long pid = std::stol(digits);
    if (pid <= 0 || pid == ::getpid()) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    ::unlink((directory + '/' + name).c_str());
  }
  ::closedir(listing);
}

// Writes the whole text and flushes it to the disk.
bool write_and_sync(int file, const std::string& text, int* code) {
  if (!write_all(file, text, code)) return false;
  if (::fsync(file) != 0) {
    *code = errno;
    return false;
  }
  return true;
}

// The text in a file without a name (O_TMPFILE) in the target's directory,
// which vanishes with the process whatever kills it; only once it is whole
// is it given the temporary name, just before the rename. Returns 1 when the
// record is in place, 0 on a failure (*code set), -1 when the system offers
// no unnamed files here (the caller falls back to a named temporary file).
int replace_through_unnamed_file(const std::string& path, const std::string& temporary,
                                 const std::string& text, int* code) {
#ifdef O_TMPFILE
  const int file =
      ::open(directory_of(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (file < 0) {
    // Kernels and file systems without O_TMPFILE say so in one of these ways.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return -1;
    *code = errno;
    return 0;
  }
  bool ok = write_and_sync(file, text, code);
  bool linked = false;
  if (ok) {
    // Naming an open file goes through /proc (linkat with AT_EMPTY_PATH would
    // need a privilege); a same-named leftover of a recycled pid is replaced.
    const std::string self = "/proc/self/fd/" + std::to_string(file);
    const auto link_it = [&] {
      return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(),
                      AT_SYMLINK_FOLLOW) == 0;
    };
    linked = link_it();
    if (!linked && errno == EEXIST && ::unlink(temporary.c_str()) == 0)
      linked = link_it();
    if (!linked) {
      const int error = errno;
      ::close(file);
      if (error == ENOENT) return -1;  // no /proc: written again the named way
      *code = error;
      return 0;
    }
  }
  if (::close(file) != 0 && ok) {
    *code = errno;
    ok = false;
  }
  if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
    *code = errno;
    ok = false;
  }
  if (!ok && linked) ::unlink(temporary.c_str());
  return ok ? 1 : 0;
#else
  (void)path;
  (void)temporary;
  (void)text;
  (void)code;
  return -1;
#endif
}

// The fallback: a named temporary file from the start, removed on every
// failure; a process killed mid-write leaves it to remove_stale_temporaries.
bool replace_through_named_file(const std::string& path, const std::string& temporary,
                                const std::string& text, int* code) {
  const int file = ::open(temporary.c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
  if (file < 0) {
    *code = errno;
    return false;
  }
  bool ok = write_and_sync(file, text, code);
  if (::close(file) != 0 && ok) {
    *code = errno;
    ok = false;
  }
  if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
    *code = errno;
    ok = false;
  }
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

bool replace_atomically(const std::string& path, const std::string& text, int* code) {
  remove_stale_temporaries(path);
  const std::string temporary = path + '.' + std::to_string(::getpid()) + ".tmp";
  const int done = replace_through_unnamed_file(path, temporary, text, code);
  if (done >= 0) return done == 1;
  return replace_through_named_file(path, temporary, text, code);
}

// The record with its keys in the documented order.
ordered_json record_document(const RecordProvenance& provenance,
                             const RunResult& result) {
  ordered_json record;
  record["schema"] = record_schema_version;
  record["quorvex"] = {{"version", provenance.version},
                       {"revision", record_text_or_null(provenance.revision)}};
  record["build"] = build_json(provenance.build);
  record["machine"] = machine_json(provenance.machine);
  record["settings"] = settings_json(result);
  record["copies"] = result.copies;
  record["warnings"] = result.warnings;
  ordered_json tests = ordered_json::array();
  for (const TestResult& test : result.tests) tests.push_back(test_json(test));
  record["tests"] = tests;
  record["overall"] = {{"integer", overall_json(result.integer_overall)},
                       {"float", overall_json(result.float_overall)}};
  record["start_time"] = result.start_time;
  record["end_time"] = record_text_or_null(result.end_time);
  record["status"] = record_status_name(result.status);
  record["message"] = record_text_or_null(result.message);
  record["signal"] = signal_json(result.end_signal);
  record["exit_status"] =
      result.exit_status >= 0 ? ordered_json(result.exit_status) : nullptr;
  return record;
}

}  // namespace

const RecordProvenance& live_provenance() {
  // Build and machine do not change during a run: gathered once.
  static const RecordProvenance provenance = {quorvex_version(), quorvex_revision(),
                                              quorvex_build_info(), machine_info()};
  return provenance;
}

nlohmann::json record_to_json(const RunResult& result) {
  return nlohmann::json(record_document(live_provenance(), result));
}

nlohmann::json record_to_json(const RunRecord& record) {
  return nlohmann::json(record_document(record.provenance, record.result));
}

namespace {

bool write_text(const std::string& path, const ordered_json& document,
                std::string* error) {
  // Text that is not UTF-8 (a setting value, a path) gets U+FFFD in its place
  // instead of stopping the write.
  const std::string text =
      document.dump(2, ' ', false, ordered_json::error_handler_t::replace) + '\n';
  int code = 0;
  bool ok = false;
  struct stat status;
  if (path.empty()) {
    code = ENOENT;
  } else if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    ok = write_in_place(path, text, &code);
  } else {
    ok = replace_atomically(path, text, &code);
  }
  if (!ok && error != nullptr) *error = system_reason(code);
  return ok;
}

}  // namespace

bool write_record(const RunResult& result, const std::string& path, std::string* error) {
  return write_text(path, record_document(live_provenance(), result), error);
}

bool write_record(const RunRecord& record, const std::string& path, std::string* error) {
  return write_text(path, record_document(record.provenance, record.result), error);
}

bool write_record(const RecordProvenance& provenance, const RunResult& result,
                  const std::string& path, std::string* error) {
  return write_text(path, record_document(provenance, result), error);
}

std::string record_timestamp(std::time_t when) {
  std::tm local{};
  if (::localtime_r(&when, &local) == nullptr) return "";
  char text[40];
  if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local) == 0) return "";
  // strftime writes the offset as +hhmm; ISO 8601 extended form is +hh:mm.
  std::string stamp(text);
  if (stamp.size() >= 5) {
    const std::size_t minutes = stamp.size() - 2;
    stamp = stamp.substr(0, minutes) + ":" + stamp.substr(minutes);
  }
  return stamp;
}
