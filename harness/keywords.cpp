// The keyword table and the conversion, checking and listing of values.
#include "harness/keywords.h"

#include <cstdio>
#include <cstring>

#include "harness/copies.h"
#include "harness/test_table.h"
#include "record/run_result.h"
#include "support/console.h"
#include "support/run_settings.h"

namespace {

// Turns the custom-run flag into its opposite for every test switch: CUSTOMRUN=T (1) writes 0
// everywhere, F (0) writes 1. It overwrites switches set earlier, so a test must be switched on
// after the CUSTOMRUN line to stay on.
void enable_as_custom_run_says(const RunSettings& settings) {
  for (std::int32_t& enabled : tests_enabled) enabled = 1 - settings.custom_run;
}

// Alignments that are not a multiple of 8 would misalign the workloads'
// 32-bit and double elements, and larger ones only waste memory (each block
// asks for size + 2 x ALIGN bytes) until no block can be formed.
constexpr std::int64_t align_max = 16777216;

// Where a row finds its field: fixed (`field`), or inside the run's
// settings (`in_settings`, for the run's own rows).
struct FieldPlace {
  // Used only while in_settings is null; setting() leaves it empty.
  SettingField field;
  SettingField (*in_settings)(RunSettings&) = nullptr;
};

// The overloads pick the SettingField member from the pointer's type, so a setting of another type
// needs its own overload before it can have a row.
constexpr SettingField field_of(std::int32_t* field) { return {.i32 = field}; }
constexpr SettingField field_of(std::uint32_t* field) { return {.u32 = field}; }
constexpr SettingField field_of(std::string* field) { return {.text = field}; }

// The place of one RunSettings member, as a row's in_settings.
template <auto member>
constexpr SettingField member_field(RunSettings& settings) {
  // Each member gets its own instance of this function, reached through a plain function pointer.
  // That keeps the rows constexpr and lets one table serve whichever RunSettings is passed in.
  return field_of(&(settings.*member));
}

template <auto member>
constexpr FieldPlace setting() {
  return {.field = {}, .in_settings = member_field<member>};
}

constexpr FieldPlace fixed(SettingField field) { return {.field = field}; }

// Each row of the run's own settings holds the setting's one default.
constexpr KeywordEntry flag_row(const char* name, FieldPlace place, bool default_true,
                                const char* help, bool output_only = false,
                                void (*after)(const RunSettings&) = nullptr) {
  // No range is given: report_bad_settings looks at integer rows only, and apply_keyword reduces a
  // flag to 0 or 1 itself.
  return {.row = {.name = name,
                  .kind = KeywordKind::flag,
                  .field = place.field,
                  .help = help,
                  .output_only = output_only,
                  .has_default = true,
                  .default_value = default_true ? 1 : 0},
          .in_settings = place.in_settings,
          .after = after};
}

// The lower bound is fixed at 0, so a negative value is refused by the range check. `multiple_of`
// must not be 0, because report_bad_settings divides by it; 1 means no restriction.
constexpr KeywordEntry integer_row(const char* name, FieldPlace place,
                                   std::int64_t highest, std::int64_t multiple_of,
                                   std::int64_t default_value, const char* help,
                                   void (*after)(const RunSettings&) = nullptr) {
  return {.row = {.name = name,
                  .kind = KeywordKind::integer,
                  .field = place.field,
                  .lowest = 0,
                  .highest = highest,
                  .multiple_of = multiple_of,
                  .help = help,
                  .has_default = true,
                  .default_value = default_value},
          .in_settings = place.in_settings,
          .after = after};
}

// A file name; empty (no file) by default. Only where results go.
constexpr KeywordEntry file_row(const char* name, FieldPlace place, const char* help) {
  // No default value is needed, since set_keyword_defaults clears a text field instead of storing
  // a number.
  return {.row = {.name = name,
                  .kind = KeywordKind::text,
                  .field = place.field,
                  .help = help,
                  .output_only = true,
                  .has_default = true},
          .in_settings = place.in_settings};
}

// The run's keywords before the tests' own, in the order of the listing.
constexpr KeywordEntry leading_rows[] = {
    integer_row("GLOBALMINTICKS", fixed({.i32 = &min_pass_ticks}), 4294967295, 1,
                min_pass_ticks_default,
                "ticks (1/100 s) one calibration pass must exceed; compared unsigned"),
    integer_row("MINSECONDS", setting<&RunSettings::min_seconds>(), 4294967295, 1, 5,
                "least whole seconds of timed work behind each score, for every test",
                spread_min_seconds),
    flag_row("ALLSTATS", setting<&RunSettings::show_all_stats>(), false,
             "adds the header block and each test's statistics and sizes", true),
    file_row("OUTFILE", setting<&RunSettings::output_file_name>(),
             "appends a copy of the report to this file"),
    flag_row("CUSTOMRUN", setting<&RunSettings::custom_run>(), false,
             "T: no test runs unless switched on later; no overall indexes", false,
             enable_as_custom_run_says),
};

// These rows follow the tests' own, so their defaults are applied last and the listing ends with
// them.
constexpr KeywordEntry trailing_rows[] = {
    integer_row("ALIGN", fixed({.u32 = &alloc_alignment}), align_max, 8,
                alloc_alignment_default,
                "byte alignment of the workloads' memory blocks (0: the heap's own)"),
    file_row("JSONFILE", setting<&RunSettings::record_file_name>(),
             "writes the JSON record of the run to this file"),
    flag_row("VALIDATE", setting<&RunSettings::validate_results>(), true,
             "checks each workload's output on fixed data after its test"),
    flag_row("QUIET", setting<&RunSettings::quiet_run>(), false,
             "T: no progress line and no warnings on standard error", true),
    integer_row("COPIES", setting<&RunSettings::copies>(), copies_max, 1, 1,
                "copies of each test run at once, one process each (0: one per CPU)"),
    flag_row("PINCOPIES", setting<&RunSettings::pin_copies>(), false,
             "T: copy k runs only on the k-th CPU the process may use"),
    integer_row(
        "RERUNDISTURBED", setting<&RunSettings::rerun_disturbed>(), rerun_disturbed_max,
        1, 0,
        "disturbed runs a test may replace by new ones (0: none; counts every run)"),
    flag_row("RECORDHOST", setting<&RunSettings::record_host>(), true,
             "F: the record's host name and machine id are null (--anonymous)", true),
};

// Wraps a workload's own row. Both function pointers stay null, so the value goes to row.field and
// nothing runs after the write.
KeywordEntry entry_of(const KeywordRow& row) {
  KeywordEntry entry;
  entry.row = row;
  return entry;
}

// The order matters beyond the listing: set_keyword_defaults walks the table from the top, so
// CUSTOMRUN and MINSECONDS act on all tests before any test's own rows get their defaults.
std::vector<KeywordEntry> build_table() {
  std::vector<KeywordEntry> table;
  for (const KeywordEntry& entry : leading_rows) table.push_back(entry);
  for (int i = 0; i < test_count; ++i) {
    const Workload& workload = *test_table[i];
    table.push_back(flag_row(workload.enable_keyword, fixed({.i32 = &tests_enabled[i]}),
                             true, "runs this test"));
    for (std::size_t k = 0; k < workload.keyword_count; ++k) {
      table.push_back(entry_of(workload.keywords[k]));
    }
  }
  for (const KeywordEntry& entry : trailing_rows) table.push_back(entry);
  return table;
}

// Works by pointer distance, so `entry` must be a reference into keyword_table() itself; a copy of
// a row would give a meaningless index.
std::size_t index_of(const KeywordEntry& entry) {
  return static_cast<std::size_t>(&entry - keyword_table().data());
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
    // Checked before multiplying, so the arithmetic cannot overflow. The largest magnitude let
    // through is 922337203685477579, which with a final 9 gives 9223372036854775799; from the
    // ceiling on, the result is held at 9223372036854775800 while the remaining digits are
    // skipped.
    if (magnitude >= ceiling) {
      magnitude = ceiling * 10;
      continue;
    }
    magnitude = magnitude * 10 + (*value - '0');
  }
  // Negation cannot overflow, as the magnitude stays below 2^63.
  return negative ? -magnitude : magnitude;
}

// Gives the value as written for the range message: "  12x" is kept as "12x", although
// parse_number reads 12.
const char* skip_blanks(const char* value) {
  while (*value == ' ' || *value == '\t') ++value;
  return value;
}

}  // namespace

// Built on the first call and constant afterwards, so the row pointers from find_keyword and the
// positions from index_of hold until the program ends.
const std::vector<KeywordEntry>& keyword_table() {
  static const std::vector<KeywordEntry> table = build_table();
  return table;
}

// The comparison is exact, so the caller supplies the name in upper case. If two rows shared a
// name, the first in table order would be found.
const KeywordEntry* find_keyword(const std::string& name) {
  for (const KeywordEntry& entry : keyword_table()) {
    if (name == entry.row.name) return &entry;
  }
  return nullptr;
}

// For a run's own row the result points into `settings`, so it must not be used after that object
// is gone.
SettingField keyword_field(const KeywordEntry& entry, RunSettings& settings) {
  return entry.in_settings != nullptr ? entry.in_settings(settings) : entry.row.field;
}

void set_keyword_defaults(RunSettings& settings) {
  // Also forgets what an earlier run wrote, so the range check sees only values applied after this
  // call.
  settings.written.assign(keyword_table().size(), KeywordWritten{});
  for (const KeywordEntry& entry : keyword_table()) {
    const KeywordRow& row = entry.row;
    // A row without a default leaves its field as it was.
    if (!row.has_default) continue;
    const SettingField field = keyword_field(entry, settings);
    if (row.kind == KeywordKind::text) {
      field.text->clear();
    } else {
      set_setting_field(field, row.default_value);
    }
    // Run inside the loop, not after it, so that a later row can still replace what the hook
    // stored in the tests.
    if (entry.after != nullptr) entry.after(settings);
  }
}

// Stores the value without judging its range; an integer outside it reaches the field all the
// same. report_bad_settings has to be asked before the settings are relied on. When a keyword is
// applied twice, the later value replaces the earlier one in both the field and `written`.
void apply_keyword(RunSettings& settings, const KeywordEntry& entry, const char* value) {
  const KeywordRow& row = entry.row;
  const SettingField field = keyword_field(entry, settings);
  // Settings that set_keyword_defaults never sized still get their entry.
  if (settings.written.size() != keyword_table().size()) {
    settings.written.resize(keyword_table().size());
  }
  KeywordWritten& written = settings.written[index_of(entry)];
  written.written = true;
  switch (row.kind) {
    case KeywordKind::flag: {
      // A flag is true when it starts with T or t, as it always was; a value
      // that is plainly neither true nor false is said to be taken as false.
      const char first = value[0];
      // Only the first character counts, so "true" and "T" are the same. An empty value has '\0'
      // here and is taken as false with the warning.
      const bool is_true = first == 'T' || first == 't';
      if (!is_true && first != 'F' && first != 'f') {
        console_message("**COMMAND FILE WARNING -- %s=%s: not T or F, taken as false",
                        row.name, value);
      }
      *field.i32 = is_true ? 1 : 0;
      written.text.assign(1, is_true ? 'T' : 'F');
      break;
    }
    case KeywordKind::integer:
      // The full 64-bit number is kept for the range check because the field may be narrower:
      // 4294967296 does not fit in 32 bits, and the field alone could not show that it was too
      // large.
      written.value = parse_number(value);
      written.text = skip_blanks(value);
      set_setting_field(field, written.value);
      // Set by any written value, 0 included, but not by set_keyword_defaults.
      if (row.marks_calibrated != nullptr) *row.marks_calibrated = 1;
      break;
    case KeywordKind::text:
      *field.text = value;
      written.text = value;
      break;
  }
  // Comes after the store because the hook reads the new value from `settings`.
  if (entry.after != nullptr) entry.after(settings);
}

int report_bad_settings(const RunSettings& settings) {
  int refused = 0;
  const std::vector<KeywordEntry>& table = keyword_table();
  // Bounded by both sizes, so settings that were never sized report nothing instead of being read
  // past their end.
  for (std::size_t i = 0; i < table.size() && i < settings.written.size(); ++i) {
    const KeywordRow& row = table[i].row;
    const KeywordWritten& written = settings.written[i];
    // Defaults are not checked, only values that apply_keyword recorded.
    if (!written.written || row.kind != KeywordKind::integer) continue;
    const std::int64_t value = written.value;
    // For ALIGN (0 to 16777216, multiple of 8), 12 is refused because 12 % 8 is 4, while 0 passes.
    // -8 divides evenly but falls below the lowest value.
    if (value >= row.lowest && value <= row.highest && value % row.multiple_of == 0) {
      continue;
    }
    ++refused;
    // Stays empty when any whole number is accepted; 48 bytes hold the 16 characters of wording
    // and the longest 64-bit number.
    char multiple[48] = "";
    if (row.multiple_of != 1) {
      std::snprintf(multiple, sizeof multiple, ", a multiple of %lld",
                    static_cast<long long>(row.multiple_of));
    }
    console_message("**Setting out of range: %s=%s (accepted: %lld to %lld%s)", row.name,
                    written.text.c_str(), static_cast<long long>(row.lowest),
                    static_cast<long long>(row.highest), multiple);
  }
  return refused;
}

std::string keyword_default_text(const KeywordRow& row) {
  // default_text must not be null here, as its first character is read.
  if (!row.has_default) return row.default_text[0] != '\0' ? row.default_text : "(none)";
  switch (row.kind) {
    case KeywordKind::flag: return row.default_value != 0 ? "T" : "F";
    case KeywordKind::text: return "(none)";
    case KeywordKind::integer: break;
  }
  return std::to_string(row.default_value);
}

// Reads the field itself, so it also shows values that came from a default or a hook. An unset
// file name gives an empty string, not "(none)".
std::string keyword_value_text(const KeywordEntry& entry, const RunSettings& settings) {
  // The field is only read here; SettingField has no const form.
  const SettingField field = keyword_field(entry, const_cast<RunSettings&>(settings));
  switch (entry.row.kind) {
    case KeywordKind::flag: return *field.i32 != 0 ? "T" : "F";
    case KeywordKind::text: return *field.text;
    case KeywordKind::integer: break;
  }
  return std::to_string(setting_field_value(field));
}

void print_keyword_help() {
  std::printf(
      "Command-file keywords (KEYWORD=value, one per line; # starts a comment):\n");
  for (const KeywordEntry& entry : keyword_table()) {
    const KeywordRow& row = entry.row;
    // Large enough for the longest range: two 20-character numbers with " to " take 44, and the
    // multiple adds at most 34, plus the terminator.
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
          // The multiple is written over the range's terminator, with the size reduced by what is
          // already used.
          const std::size_t used = std::strlen(accepted);
          std::snprintf(accepted + used, sizeof accepted - used, ", multiple of %lld",
                        static_cast<long long>(row.multiple_of));
        }
        break;
    }
    // The widths are minimums: a longer range or default is printed whole and pushes the rest of
    // its line to the right.
    std::printf("  %-16s %-26s default %-20s %s\n", row.name, accepted,
                keyword_default_text(row).c_str(), row.help);
  }
}

// Replaces every test's own minimum, so a value meant for one test must be stored after this runs.
void spread_min_seconds(const RunSettings& settings) {
  for (const Workload* workload : test_table)
    *workload->min_seconds = settings.min_seconds;
}
