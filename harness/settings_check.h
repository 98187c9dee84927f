// Settings a command file can put outside a workload's data model are
// refused after the command files are read and before the banner.
#pragma once

#include <cstdint>

struct SettingRule {
  const char* keyword;
  std::int64_t (*value)();  // the setting's current value
  bool (*applies)();        // null: always checked
  std::int64_t lowest;
  std::int64_t highest;
  std::int64_t multiple_of;  // 1 when any value in range is accepted
};

extern const SettingRule setting_rules[];

// Writes one line per refused setting, naming its keyword, its value and
// the accepted range. Returns the number of refused settings.
int report_bad_settings();

// Ends the run with status 1 when any setting is refused.
void refuse_bad_settings();
