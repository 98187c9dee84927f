// The comparability check of two runs: what differs in program, build, work,
// machine and the runs themselves, and the sentence that sums it up.
#include "compare/common/compare.h"
#include "compare/common/text.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "record/record_format.h"

namespace {

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Text the record may give as null: an empty revision, a missing CPU model
// or governor.
std::string optional_quoted(const std::string& text) {
  return !text.empty() ? quoted(text) : "(unknown)";
}

std::string optional_quoted(const std::optional<std::string>& text) {
  return text ? quoted(*text) : "(unknown)";
}

// "[a, b]". Built by appending: g++ 12 warns falsely (-Wrestrict) on
// "[" + a temporary string once this is inlined.
std::string bracketed(const std::vector<std::string>& items) {
  std::string text = "[";
  text += text_joined(items);
  text += ']';
  return text;
}

const std::string* keyword_value(const Record& record, const std::string& keyword) {
  for (const SettingValue& entry : record.result.settings) {
    if (entry.keyword == keyword) return &entry.value;
  }
  return nullptr;
}

std::string setting_text(const std::string* value) {
  if (value == nullptr) return "(not set)";
  return value->empty() ? "(empty)" : *value;
}

// The training set as the record names it: its source ("built-in" or
// "file") and a file's digest.
std::string training_text(const Record& record) {
  const RunResult& result = record.result;
  std::string text = result.training_source.empty()        ? "(not recorded)"
                     : result.training_source == "built-in" ? "built-in"
                                                            : "file";
  if (!result.training_sha256.empty()) text += " sha256 " + result.training_sha256;
  return text;
}

// Collects difference lines in the form "what: x (A), y (B)".
struct Differences {
  const std::string& base_name;
  const std::string& other_name;
  std::vector<std::string>& lines;

  bool add(const std::string& what, const std::string& base, const std::string& other) {
    if (base == other) return false;
    lines.push_back(what + ": " + base + " (" + base_name + "), " + other + " (" +
                    other_name + ")");
    return true;
  }
};

void list_per_record(std::vector<std::string>& lines, const std::string& what,
                     const std::vector<std::string>& base, const std::string& base_name,
                     const std::vector<std::string>& other,
                     const std::string& other_name) {
  if (!base.empty()) lines.push_back(what + " in " + base_name + ": " + text_joined(base));
  if (!other.empty()) lines.push_back(what + " in " + other_name + ": " + text_joined(other));
}

std::vector<std::string> failed_tests(const Record& record) {
  std::vector<std::string> names;
  for (const TestResult& test : record.result.tests) {
    if (test.validation != ValidationState::failed) continue;
    names.push_back(test.name + (!test.validation_detail.empty()
                                     ? " (" + test.validation_detail + ")"
                                     : ""));
  }
  return names;
}

std::vector<std::string> unstable_tests(const Record& record) {
  std::vector<std::string> names;
  for (const TestResult& test : record.result.tests) {
    if (test.finished && !test.stable) names.push_back(test.name);
  }
  return names;
}

std::vector<std::string> tests_missing_from(const Record& record, const Record& other) {
  std::vector<std::string> names;
  for (const TestResult& test : record.result.tests) {
    if (test.finished && record_find_test(other, test.name) == nullptr) {
      names.push_back(test.name);
    }
  }
  return names;
}

// What is compared, named by what differs: "the same program and work
// from two builds on the same machine".
std::string comparison_kind(const Comparability& check) {
  const bool same_work = check.same_settings;
  std::string kind;
  if (check.same_program) {
    kind = same_work ? "the same program and work" : "the same program with two settings";
  } else {
    kind = same_work ? "two versions of the program with the same work"
                     : "two versions of the program with two settings";
  }
  kind += check.same_build && check.same_checks ? " from the same build" : " from two builds";
  kind += check.same_machine ? " on the same machine" : " on two machines";
  return kind;
}

// The program and how it was built: version and revision, then the
// compiler, flags and build type that choose the code (the architecture
// and instruction-set features follow from them), then assertions and
// sanitizers, which add checking work to the timed code itself.
void check_program_and_build(const CheckSide& base, const CheckSide& other,
                             Differences& diff, Comparability& check) {
  bool program = false;
  program |= diff.add("program version", base.version, other.version);
  program |= diff.add("source revision", optional_quoted(base.revision),
                      optional_quoted(other.revision));
  check.same_program = !program;
  const BuildInfo& one = base.build;
  const BuildInfo& two = other.build;
  bool build = false;
  build |= diff.add("compiler", quoted(one.compiler), quoted(two.compiler));
  build |= diff.add("compiler version", quoted(one.compiler_version),
                    quoted(two.compiler_version));
  build |= diff.add("build type", quoted(one.build_type), quoted(two.build_type));
  build |= diff.add("compiler flags", quoted(one.flags), quoted(two.flags));
  build |= diff.add("architecture", quoted(one.architecture), quoted(two.architecture));
  build |= diff.add("instruction-set features", bracketed(one.features),
                    bracketed(two.features));
  check.same_build = !build;
  const auto on_off = [](bool on) { return std::string(on ? "on" : "off"); };
  bool checks = false;
  checks |= diff.add("assertions", on_off(one.assertions), on_off(two.assertions));
  checks |= diff.add("sanitizers", on_off(one.sanitizers), on_off(two.sanitizers));
  check.same_checks = !checks;
}

// The work it was given: every setting that changes the work, the
// baseline's first, then those only the other record has, each record's in
// keyword order (sorted by name); the training set and the copies.
void check_work(const Record& base, const Record& other, Differences& diff,
                Comparability& check) {
  std::vector<std::string> keywords;
  for (const Record* record : {&base, &other}) {
    std::vector<std::string> own;
    for (const SettingValue& entry : record->result.settings) {
      if (entry.changes_work) own.push_back(entry.keyword);
    }
    std::sort(own.begin(), own.end());
    for (const std::string& keyword : own) {
      if (std::find(keywords.begin(), keywords.end(), keyword) == keywords.end()) {
        keywords.push_back(keyword);
      }
    }
  }
  bool settings = false;
  for (const std::string& keyword : keywords) {
    settings |= diff.add("setting " + keyword, setting_text(keyword_value(base, keyword)),
                         setting_text(keyword_value(other, keyword)));
  }
  settings |= diff.add("training set", training_text(base), training_text(other));
  settings |= diff.add("copies", std::to_string(base.result.copies),
                       std::to_string(other.result.copies));
  check.same_settings = !settings;
}

// The machine: the CPU model and count decide whether it is the same; the
// memory, the OS and the governor are only shown.
void check_machine(const MachineInfo& base, const MachineInfo& other, bool full,
                   Differences& diff, Comparability& check) {
  bool machine = false;
  machine |= diff.add("CPU", optional_quoted(base.cpu_model), optional_quoted(other.cpu_model));
  machine |= diff.add("logical CPUs", std::to_string(base.logical_cpus),
                      std::to_string(other.logical_cpus));
  check.same_machine = !machine;
  if (!full) return;
  diff.add("memory bytes", std::to_string(base.memory_bytes),
           std::to_string(other.memory_bytes));
  diff.add("operating system", quoted(base.os), quoted(other.os));
  diff.add("frequency governor", optional_quoted(base.governor),
           optional_quoted(other.governor));
}

// What went wrong or was doubtful in each run, and the host's speed.
void check_runs(const Record& base, const Record& other, const std::string& base_name,
                const std::string& other_name, Comparability& check) {
  std::vector<std::string>& lines = check.differences;
  const std::vector<std::string> failed_base = failed_tests(base);
  const std::vector<std::string> failed_other = failed_tests(other);
  check.validation_failed = !failed_base.empty() || !failed_other.empty();
  list_per_record(lines, "validation failed", failed_base, base_name, failed_other,
                  other_name);
  const Record* const both[] = {&base, &other};
  const std::string* const names[] = {&base_name, &other_name};
  for (int i = 0; i < 2; ++i) {
    for (const std::string& warning : both[i]->result.warnings) {
      lines.push_back("warning in " + *names[i] + ": " + warning);
    }
  }
  list_per_record(lines, "speed unstable (stable=false)", unstable_tests(base), base_name,
                  unstable_tests(other), other_name);
  list_per_record(lines, "finished only", tests_missing_from(base, other), base_name,
                  tests_missing_from(other, base), other_name);
  const char* const group_names[] = {"integer", "floating-point"};
  for (bool is_float : {false, true}) {
    const GroupOverall& one = is_float ? base.result.float_overall : base.result.integer_overall;
    const GroupOverall& two =
        is_float ? other.result.float_overall : other.result.integer_overall;
    if (one.present && two.present && !compare_same_group(base, other, is_float)) {
      lines.push_back(std::string("the ") + group_names[is_float] +
                      " indexes cover different tests, so they are not compared");
    }
  }
  // The probe does the same fixed work in every record, so on one machine
  // its speed should not move: when it does, the host itself was slower.
  const double probe_base = compare_probe_rate(base);
  const double probe_other = compare_probe_rate(other);
  if (check.same_machine && probe_base > 0.0 && probe_other > 0.0 &&
      std::max(probe_base, probe_other) / std::min(probe_base, probe_other) > 1.10) {
    check.host_speed_changed = true;
    check.host_speed_ratio = probe_other / probe_base;
    check.host_speed =
        "The host ran at different speeds: the stability probe's typical rate "
        "is " +
        text_fixed(probe_base, 0) + "/s in " + base_name + " and " + text_fixed(probe_other, 0) +
        "/s in " + other_name + " (" + other_name + "/" + base_name + " " +
        text_fixed(probe_other / probe_base, 2) +
        "), so score differences of that size come from the host, "
        "not from the runs.";
  }
}

// The kind of comparison and the plain sentence about it.
void summarize(Comparability& check) {
  check.same_work =
      check.same_program && check.same_build && check.same_checks && check.same_settings;
  check.kind = comparison_kind(check);
  std::vector<std::string> reasons;
  if (!check.same_program) reasons.push_back("the program versions differ");
  if (!check.same_checks) {
    reasons.push_back("assertions or sanitizers add checking work in one build");
  }
  if (!check.same_settings) reasons.push_back("the work it was given differs");
  if (!check.same_build && !check.same_machine) {
    reasons.push_back("both the build and the machine differ");
  }
  if (check.validation_failed) reasons.push_back("a workload failed its validation");
  if (!reasons.empty()) {
    std::string list;
    for (std::size_t i = 0; i < reasons.size(); ++i) {
      list += (i == 0 ? "" : i + 1 == reasons.size() ? " and " : ", ") + reasons[i];
    }
    check.summary = "Not like for like: " + check.kind + "; " + list +
                    " (see above), so a difference in scores may come from that" +
                    (check.same_machine ? "." : " and not only from the machines.");
  } else if (!check.same_build) {
    check.summary = "Like for like apart from the build: " + check.kind + ".";
  } else if (!check.same_machine) {
    check.summary =
        "Like for like apart from the machine: the same program, build and settings ran "
        "on different machines.";
  } else {
    check.summary =
        "Like for like: the same program, build and settings on the same machine.";
  }
}

}  // namespace

CheckSide compare_record_side(const Record& record, const std::string& name) {
  CheckSide side;
  side.name = name;
  side.version = record.provenance.version;
  side.revision = record.provenance.revision;
  side.build = record.provenance.build;
  side.machine = record.provenance.machine;
  side.record = &record;
  return side;
}

Comparability compare_check_sides(const CheckSide& base, const CheckSide& other) {
  Comparability check;
  Differences diff{base.name, other.name, check.differences};
  const bool records = base.record != nullptr && other.record != nullptr;
  // The run itself.
  for (const CheckSide* side : {&base, &other}) {
    if (side->record == nullptr) continue;
    const RunResult& result = side->record->result;
    if (result.status == RunStatus::complete) continue;
    check.differences.push_back("the run of " + side->name + " is " +
                                record_status_name(result.status) +
                                (!result.message.empty() ? ": " + result.message : ""));
  }
  check_program_and_build(base, other, diff, check);
  if (records) check_work(*base.record, *other.record, diff, check);
  check_machine(base.machine, other.machine, records, diff, check);
  if (records) check_runs(*base.record, *other.record, base.name, other.name, check);
  summarize(check);
  return check;
}

Comparability compare_check(const Record& base, const Record& other,
                            const std::string& base_name, const std::string& other_name) {
  return compare_check_sides(compare_record_side(base, base_name),
                             compare_record_side(other, other_name));
}
