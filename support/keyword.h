// Keyword rows: one row describes one command-file keyword completely (its
// kind, the field it sets, its accepted range, default and help), so that
// defaults, reading, checking, listing and recording settings are driven by
// rows.
#pragma once

#include <cstdint>
#include <string>

enum class KeywordKind : std::uint8_t {
  flag,     // true when the value starts with T or t
  integer,  // decimal, checked against [lowest, highest] and multiple_of
  text,     // the rest of the line, as written
};

// The one field a row writes: exactly one pointer is set.
struct SettingField {
  std::int32_t* i32 = nullptr;
  std::uint32_t* u32 = nullptr;
  std::uint16_t* u16 = nullptr;
  std::string* text = nullptr;
};

struct KeywordRow {
  const char* name;
  KeywordKind kind;
  SettingField field;
  std::int64_t lowest = 0;  // integers only
  std::int64_t highest = 0;
  std::int64_t multiple_of = 1;
  // Set to 1 when the keyword is read: a count given by the user replaces
  // the workload's calibration.
  std::int32_t* marks_calibrated = nullptr;
  const char* default_text = "";
  const char* help = "";
  // The keyword changes only where the results go or how they are shown,
  // never the work measured (a record's repeatable settings leave it out).
  bool output_only = false;
  // The run's own rows: every run starts with the field at default_value (a
  // flag: 1 for T; a text: empty), written by walking the table, and the
  // listing shows that value. A workload's rows have none: their fields
  // start from the workload's parameter record, and the listing shows
  // default_text.
  bool has_default = false;
  std::int64_t default_value = 0;
};

// The field's value, widened; 0 for a text field.
std::int64_t setting_field_value(const SettingField& field);
// Stores the value in the field's width: the low 32 or 16 bits.
void set_setting_field(const SettingField& field, std::int64_t value);
