// Command-line pieces both modes of quorvex-compare read alike: a long
// option's value, and the verdicts --fail-on lists.
#pragma once

#include <string>

#include "compare/common/compare.h"

// The value of "--name=value", or "" for a bare "--name" (the caller says
// what it needs); false when `argument` is another option.
inline bool option_value(const std::string& argument, const std::string& name,
                         std::string& value) {
  const std::string prefix = name + "=";
  if (argument.rfind(prefix, 0) != 0 && argument != name) return false;
  value = argument.size() > prefix.size() ? argument.substr(prefix.size()) : "";
  return true;
}

// The exit status when a test ends with a verdict --fail-on lists.
inline constexpr int fail_on_status = 4;

// Reads --fail-on's comma-separated verdicts (slower, faster, unresolved,
// invalid) into `listed`, indexed by Verdict; false with the word at fault
// in `bad`.
inline bool parse_fail_on(const std::string& list, bool listed[7], std::string& bad) {
  const Verdict allowed[] = {Verdict::slower, Verdict::faster, Verdict::unresolved,
                             Verdict::invalid};
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = list.find(',', start);
    const std::string word = list.substr(start, comma - start);
    bool known = false;
    for (Verdict verdict : allowed) {
      if (word == compare_verdict_name(verdict)) {
        listed[static_cast<int>(verdict)] = true;
        known = true;
      }
    }
    if (!known) {
      bad = word;
      return false;
    }
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}
