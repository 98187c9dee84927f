// Reading and writing the field of a keyword row.
#include "support/keyword.h"

// Reads and writes a keyword's number through whichever integer pointer is set; a text field reads
// as 0 and ignores writes.
std::int64_t setting_field_value(const SettingField& field) {
  if (field.i32 != nullptr) return *field.i32;
  if (field.u32 != nullptr) return *field.u32;
  if (field.u16 != nullptr) return *field.u16;
  return 0;
}

void set_setting_field(const SettingField& field, std::int64_t value) {
  const auto bits = static_cast<std::uint64_t>(value);
  // Bits above the low 32 are dropped, so 4294967295 is stored as -1.
  if (field.i32 != nullptr) *field.i32 = static_cast<std::int32_t>(bits & 0xFFFFFFFFu);
  if (field.u32 != nullptr) *field.u32 = static_cast<std::uint32_t>(bits);
  // Here 65537 is stored as 1.
  if (field.u16 != nullptr) *field.u16 = static_cast<std::uint16_t>(bits);
}
