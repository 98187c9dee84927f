// Small text helpers every room of quorvex-compare formats numbers and lists
// with, so a table, a note and a page print a figure the same way.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// `value` with `decimals` digits after the point ("%.*f").
inline std::string text_fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// The items separated by ", ".
inline std::string text_joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}
