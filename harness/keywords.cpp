// The keyword table and the conversion, checking and listing of values.
#include "harness/keywords.h"

#include <cstdio>
#include <cstring>

#include "harness/copies.h"
#include "harness/test_table.h"
#include "support/console.h"
#include "support/run_settings.h"

std::string output_file_name;
std::string record_file_name;
std::int32_t quiet_run = 0;
std::int32_t validate_results = 1;

namespace {

void enable_as_custom_run_says() {
  for (std::int32_t& enabled : tests_enabled) enabled = 1 - custom_run;
}

// Alignments that are not a multiple of 8 would misalign the workloads'
// 32-bit and double elements, and larger ones only waste memory (each block
// asks for size + 2 x ALIGN bytes) until no block can be formed.
constexpr std::int64_t align_max = 16777216;

// The run's keywords before the tests' own, in the order of the listing.
const KeywordRow leading_rows[] = {
    {"GLOBALMINTICKS",
     KeywordKind::integer,
     {.i32 = &min_pass_ticks},
     0,
     4294967295,
     1,
     nullptr,
     nullptr,
     "60",
     "ticks (1/100 s) one calibration pass must exceed; compared unsigned"},
    {"MINSECONDS",
     KeywordKind::integer,
     {.u32 = &default_min_seconds},
     0,
     4294967295,
     1,
     nullptr,
     spread_min_seconds,
     "5",
     "least whole seconds of timed work behind each score, for every test"},
    {"ALLSTATS",
     KeywordKind::flag,
     {.i32 = &show_all_stats},
     0,
     0,
     1,
     nullptr,
     nullptr,
     "F",
     "adds the header block and each test's statistics and sizes",
     true},
    {"OUTFILE",
     KeywordKind::text,
     {.text = &output_file_name},
     0,
     0,
     1,
     nullptr,
     nullptr,
     "",
     "appends a copy of the report to this file",
     true},
    {"CUSTOMRUN",
     KeywordKind::flag,
     {.i32 = &custom_run},
     0,
     0,
     1,
     nullptr,
     enable_as_custom_run_says,
     "F",
     "T: no test runs unless switched on later; no overall indexes"},
};

const KeywordRow trailing_rows[] = {
    {"ALIGN",
     KeywordKind::integer,
     {.u32 = &alloc_alignment},
     0,
     align_max,
     8,
     nullptr,
     nullptr,
     "8",
     "byte alignment of the workloads' memory blocks (0: the heap's own)"},
    {"JSONFILE",
     KeywordKind::text,
     {.text = &record_file_name},
     0,
     0,
     1,
     nullptr,
     nullptr,
     "",
     "writes the JSON record of the run to this file",
     true},
    {"VALIDATE",
     KeywordKind::flag,
     {.i32 = &validate_results},
     0,
     0,
     1,
     nullptr,
     nullptr,
     "T",
     "checks each workload's output on fixed data after its test"},
    {"QUIET",
     KeywordKind::flag,
     {.i32 = &quiet_run},
     0,
     0,
     1,
     nullptr,
     nullptr,
     "F",
     "T: no progress line and no warnings on standard error",
     true},
    {"COPIES", KeywordKind::integer, {.i32 = &copies_setting}, 0, copies_max, 1, nullptr,
     nullptr, "1", "copies of each test run at once, one process each (0: one per CPU)"},
    {"PINCOPIES", KeywordKind::flag, {.i32 = &pin_copies}, 0, 0, 1, nullptr, nullptr, "F",
     "T: copy k runs only on the k-th CPU the process may use"},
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
    table.push_back(entry_of({workload.enable_keyword,
                              KeywordKind::flag,
                              {.i32 = &tests_enabled[i]},
                              0,
                              0,
                              1,
                              nullptr,
                              nullptr,
                              "T",
                              "runs this test"}));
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

void clear_written_keywords() {
  for (KeywordEntry& entry : keyword_table()) {
    entry.written = false;
    entry.written_value = 0;
    entry.written_text.clear();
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
                row.default_text[0] != '\0' ? row.default_text : "(none)", row.help);
  }
}

void spread_min_seconds() {
  for (const Workload* workload : test_table)
    *workload->min_seconds = default_min_seconds;
}
