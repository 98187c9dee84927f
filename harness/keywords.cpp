// The keyword table and the conversion, checking and listing of values.
#include "harness/keywords.h"

#include <cstdio>
#include <cstring>

#include "harness/copies.h"
#include "harness/run_options.h"
#include "harness/test_table.h"
#include "record/run_result.h"
#include "support/console.h"
#include "support/run_settings.h"

namespace {

void enable_as_custom_run_says() {
  for (std::int32_t& enabled : tests_enabled) enabled = 1 - custom_run;
}

// Alignments that are not a multiple of 8 would misalign the workloads'
// 32-bit and double elements, and larger ones only waste memory (each block
// asks for size + 2 x ALIGN bytes) until no block can be formed.
constexpr std::int64_t align_max = 16777216;

// Each row of the run's own settings holds the setting's one default.
constexpr KeywordRow flag_row(const char* name, std::int32_t* field, bool default_true,
                              const char* help, bool output_only = false,
                              void (*after)() = nullptr) {
  return {.name = name,
          .kind = KeywordKind::flag,
          .field = {.i32 = field},
          .after = after,
          .help = help,
          .output_only = output_only,
          .has_default = true,
          .default_value = default_true ? 1 : 0};
}

constexpr KeywordRow integer_row(const char* name, SettingField field, std::int64_t highest,
                                 std::int64_t multiple_of, std::int64_t default_value,
                                 const char* help, void (*after)() = nullptr) {
  return {.name = name,
          .kind = KeywordKind::integer,
          .field = field,
          .lowest = 0,
          .highest = highest,
          .multiple_of = multiple_of,
          .after = after,
          .help = help,
          .has_default = true,
          .default_value = default_value};
}

// A file name; empty (no file) by default. Only where results go.
constexpr KeywordRow file_row(const char* name, std::string* field, const char* help) {
  return {.name = name,
          .kind = KeywordKind::text,
          .field = {.text = field},
          .help = help,
          .output_only = true,
          .has_default = true};
}

// The run's keywords before the tests' own, in the order of the listing.
const KeywordRow leading_rows[] = {
    integer_row("GLOBALMINTICKS", {.i32 = &min_pass_ticks}, 4294967295, 1,
                min_pass_ticks_default,
                "ticks (1/100 s) one calibration pass must exceed; compared unsigned"),
    integer_row("MINSECONDS", {.u32 = &default_min_seconds}, 4294967295, 1, 5,
                "least whole seconds of timed work behind each score, for every test",
                spread_min_seconds),
    flag_row("ALLSTATS", &show_all_stats, false,
             "adds the header block and each test's statistics and sizes", true),
    file_row("OUTFILE", &output_file_name, "appends a copy of the report to this file"),
    flag_row("CUSTOMRUN", &custom_run, false,
             "T: no test runs unless switched on later; no overall indexes", false,
             enable_as_custom_run_says),
};

const KeywordRow trailing_rows[] = {
    integer_row("ALIGN", {.u32 = &alloc_alignment}, align_max, 8, alloc_alignment_default,
                "byte alignment of the workloads' memory blocks (0: the heap's own)"),
    file_row("JSONFILE", &record_file_name, "writes the JSON record of the run to this file"),
    flag_row("VALIDATE", &validate_results, true,
             "checks each workload's output on fixed data after its test"),
    flag_row("QUIET", &quiet_run, false,
             "T: no progress line and no warnings on standard error", true),
    integer_row("COPIES", {.i32 = &copies_setting}, copies_max, 1, 1,
                "copies of each test run at once, one process each (0: one per CPU)"),
    flag_row("PINCOPIES", &pin_copies, false,
             "T: copy k runs only on the k-th CPU the process may use"),
    integer_row("RERUNDISTURBED", {.i32 = &rerun_disturbed}, rerun_disturbed_max, 1, 0,
                "disturbed runs a test may replace by new ones (0: none; counts every run)"),
    flag_row("RECORDHOST", &record_host, true,
             "F: the record's host name and machine id are null (--anonymous)", true),
};

KeywordEntry entry_of(const KeywordRow& row) {
  KeywordEntry entry;
  entry.row = row;
  return entry;
}

std::vector<KeywordEntry> build_table() {
  std::vector<KeywordEntry> table;
  for (const KeywordRow& row : leading_rows) table.push_back(entry_of(row));
  for (int i = 0; i < test_count; ++i) {
    const Workload& workload = *test_table[i];
    table.push_back(
        entry_of(flag_row(workload.enable_keyword, &tests_enabled[i], true, "runs this test")));
    for (std::size_t k = 0; k < workload.keyword_count; ++k) {
      table.push_back(entry_of(workload.keywords[k]));
    }
  }
  for (const KeywordRow& row : trailing_rows) table.push_back(entry_of(row));
  return table;
}

// Leading blanks and tabs, an optional sign, then decimal digits up to the
// first other character; no digits give 0. Values beyond the 64-bit range
// stop growing there, which every range refuses.
std::int64_t parse_number(const char* value) {
  while (*value == ' ' || *value == '\t') ++value;
  bool negative = false;
  if (*value == '+' || *value == '-') {
    negative = *value == '-';
    ++value;
  }
  constexpr std::int64_t ceiling = 922337203685477580;  // (2^63 - 1) / 10
  std::int64_t magnitude = 0;
  for (; *value >= '0' && *value <= '9'; ++value) {
    if (magnitude >= ceiling) {
      magnitude = ceiling * 10;
      continue;
    }
    magnitude = magnitude * 10 + (*value - '0');
  }
  return negative ? -magnitude : magnitude;
}

const char* skip_blanks(const char* value) {
  while (*value == ' ' || *value == '\t') ++value;
  return value;
}

}  // namespace

std::vector<KeywordEntry>& keyword_table() {
  static std::vector<KeywordEntry> table = build_table();
  return table;
}

KeywordEntry* find_keyword(const std::string& name) {
  for (KeywordEntry& entry : keyword_table()) {
    if (name == entry.row.name) return &entry;
  }
  return nullptr;
}

void set_keyword_defaults() {
  for (KeywordEntry& entry : keyword_table()) {
    entry.written = false;
    entry.written_value = 0;
    entry.written_text.clear();
    const KeywordRow& row = entry.row;
    if (!row.has_default) continue;
    if (row.kind == KeywordKind::text) {
      row.field.text->clear();
    } else {
      set_setting_field(row.field, row.default_value);
    }
    if (row.after != nullptr) row.after();
  }
}

void apply_keyword(KeywordEntry& entry, const char* value) {
  const KeywordRow& row = entry.row;
  entry.written = true;
  switch (row.kind) {
    case KeywordKind::flag: {
      // A flag is true when it starts with T or t, as it always was; a value
      // that is plainly neither true nor false is said to be taken as false.
      const char first = value[0];
      const bool is_true = first == 'T' || first == 't';
      if (!is_true && first != 'F' && first != 'f') {
        console_message("**COMMAND FILE WARNING -- %s=%s: not T or F, taken as false",
                        row.name, value);
      }
      *row.field.i32 = is_true ? 1 : 0;
      entry.written_text.assign(1, is_true ? 'T' : 'F');
      break;
    }
    case KeywordKind::integer:
      entry.written_value = parse_number(value);
      entry.written_text = skip_blanks(value);
      set_setting_field(row.field, entry.written_value);
      if (row.marks_calibrated != nullptr) *row.marks_calibrated = 1;
      break;
    case KeywordKind::text:
      *row.field.text = value;
      entry.written_text = value;
      break;
  }
  if (row.after != nullptr) row.after();
}

int report_bad_settings() {
  int refused = 0;
  for (const KeywordEntry& entry : keyword_table()) {
    const KeywordRow& row = entry.row;
    if (!entry.written || row.kind != KeywordKind::integer) continue;
    const std::int64_t value = entry.written_value;
    if (value >= row.lowest && value <= row.highest && value % row.multiple_of == 0) {
      continue;
    }
    ++refused;
    char multiple[48] = "";
    if (row.multiple_of != 1) {
      std::snprintf(multiple, sizeof multiple, ", a multiple of %lld",
                    static_cast<long long>(row.multiple_of));
    }
    console_message("**Setting out of range: %s=%s (accepted: %lld to %lld%s)", row.name,
                    entry.written_text.c_str(), static_cast<long long>(row.lowest),
                    static_cast<long long>(row.highest), multiple);
  }
  return refused;
}

std::string keyword_default_text(const KeywordRow& row) {
  if (!row.has_default) return row.default_text[0] != '\0' ? row.default_text : "(none)";
  switch (row.kind) {
    case KeywordKind::flag: return row.default_value != 0 ? "T" : "F";
    case KeywordKind::text: return "(none)";
    case KeywordKind::integer: break;
  }
  return std::to_string(row.default_value);
}

std::string keyword_value_text(const KeywordEntry& entry) {
  const KeywordRow& row = entry.row;
  switch (row.kind) {
    case KeywordKind::flag: return *row.field.i32 != 0 ? "T" : "F";
    case KeywordKind::text: return *row.field.text;
    case KeywordKind::integer: break;
  }
  return std::to_string(setting_field_value(row.field));
}

void print_keyword_help() {
  std::printf(
      "Command-file keywords (KEYWORD=value, one per line; # starts a comment):\n");
  for (const KeywordEntry& entry : keyword_table()) {
    const KeywordRow& row = entry.row;
    char accepted[80];
    switch (row.kind) {
      case KeywordKind::flag: std::snprintf(accepted, sizeof accepted, "T or F"); break;
      case KeywordKind::text:
        std::snprintf(accepted, sizeof accepted, "file name");
        break;
      case KeywordKind::integer:
        std::snprintf(accepted, sizeof accepted, "%lld to %lld",
                      static_cast<long long>(row.lowest),
                      static_cast<long long>(row.highest));
        if (row.multiple_of != 1) {
          const std::size_t used = std::strlen(accepted);
          std::snprintf(accepted + used, sizeof accepted - used, ", multiple of %lld",
                        static_cast<long long>(row.multiple_of));
        }
        break;
    }
    std::printf("  %-16s %-26s default %-20s %s\n", row.name, accepted,
                keyword_default_text(row).c_str(), row.help);
  }
}

void spread_min_seconds() {
  for (const Workload* workload : test_table)
    *workload->min_seconds = default_min_seconds;
}
