// Field access for the record reader: typed reads of JSON values that
// never throw and keep the first problem as one sentence naming the field,
// and the text forms the record schema gives some fields. Only
// record/record_reader.cpp includes this.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "record/record_format.h"

namespace record_fields {

// Objects keep the order of the record's text, which is the model's order.
using json = nlohmann::ordered_json;

// A text field the record may give as null.
struct OptionalText {
  // Tells null apart from an empty text, since text is empty in both cases.
  bool present = false;
  std::string text;
};

// Lists in a record hold at most this many items (settings, copies, rates).
inline constexpr std::size_t most_items = 1000;

// Words the JSON type so that it fits after "is" in a problem sentence, as in "is a list, not
// text". The three stored number kinds read alike, because which one the parser chose does not
// matter to the reader of the message.
inline std::string describe(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::string: return "text";
    case json::value_t::array: return "a list";
    case json::value_t::object: return "an object";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return "a number";
    default: return "not a JSON value";
  }
}

// "path.key", or "key" at the top of the record.
inline std::string join(const std::string& path, const char* key) {
  return path.empty() ? std::string(key) : path + "." + key;
}

// Calls can be nested for lists of lists: the first rate of the second copy reads
// "copy_scores[1][0]".
inline std::string item(const std::string& path, std::size_t index) {
  return path + "[" + std::to_string(index) + "]";
}

// Ten significant digits without trailing zeros: 2.50 reads "2.5" and 1e15 reads "1e+15". It
// serves the problem sentences only; no value is read back from it.
inline std::string number_text(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Upper-case A to F is refused, so a hash or revision has a single spelling.
inline bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); }

// "1.2.3": three dot-separated runs of digits.
inline bool version_form(const std::string& text) {
  int parts = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    // No digit was consumed, so this part is empty, as in ".1.2" or "1..2".
    if (i == start) return false;
    ++parts;
    if (i == text.size()) break;
    if (text[i] != '.') return false;
    ++i;
    // A dot must be followed by another part; without this test "1.2.3." would leave the loop with
    // three parts and pass.
    if (i == text.size()) return false;
  }
  return parts == 3;
}

// 4 to 40 lower-case hex digits, then optionally "-dirty".
inline bool revision_form(const std::string& revision) {
  const std::string dirty = "-dirty";
  std::string text = revision;
  // Strictly longer, so that something is left once the suffix is cut: "abcd-dirty" has 10
  // characters and leaves the 4 of "abcd". A bare "-dirty" stays whole and fails on its first
  // character below.
  if (text.size() > dirty.size() &&
      text.compare(text.size() - dirty.size(), dirty.size(), dirty) == 0) {
    text.erase(text.size() - dirty.size());
  }
  if (text.size() < 4 || text.size() > 40) return false;
  for (char c : text) {
    if (!is_hex(c)) return false;
  }
  return true;
}

inline bool sha256_form(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!is_hex(c)) return false;
  }
  return true;
}

// A setting's name: an upper-case letter, then upper-case letters, digits
// and underscores.
inline bool keyword_form(const std::string& text) {
  if (text.empty() || text[0] < 'A' || text[0] > 'Z') return false;
  for (char c : text) {
    if (!((c >= 'A' && c <= 'Z') || is_digit(c) || c == '_')) return false;
  }
  return true;
}

// "YYYY-MM-DDTHH:MM:SS" then "Z" or "+HH:MM" / "-HH:MM".
inline bool timestamp_form(const std::string& text) {
  const char* const shape = "dddd-dd-ddTdd:dd:dd";
  // The shape has 19 characters, and at least one more is needed for the zone, so
  // "2026-12-16T19:20:01Z" with 20 is the shortest text accepted.
  const std::size_t length = std::strlen(shape);
  if (text.size() < length + 1) return false;
  for (std::size_t i = 0; i < length; ++i) {
    // In the shape 'd' stands for a digit and every other character for itself.
    if (shape[i] == 'd' ? !is_digit(text[i]) : text[i] != shape[i]) return false;
  }
  const std::string zone = text.substr(length);
  if (zone == "Z") return true;
  // The size is tested first, which keeps the indexes 0 to 5 inside the text and refuses anything
  // after the minutes.
  return zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && is_digit(zone[1]) &&
         is_digit(zone[2]) && zone[3] == ':' && is_digit(zone[4]) && is_digit(zone[5]);
}

// Text a command file can hold on one line: no control characters.
inline bool one_line(const std::string& text) {
  for (char c : text) {
    // Where char is signed, the bytes of non-ASCII UTF-8 text are negative and would count as
    // below 0x20; the cast keeps them acceptable.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

// Field access that records the first problem and never throws: every
// accessor checks the JSON type before it reads the value.
struct Reader {
  // Empty as long as no check has failed. Callers may append to it after a failure to make the
  // sentence more precise.
  std::string error;

  // Returns false so that a check can record its problem and leave in one statement. Later
  // problems are dropped, because they are often only consequences of the first.
  bool fail(const std::string& path, const std::string& problem) {
    if (error.empty()) error = path + " " + problem;
    return false;
  }

  // The pointer refers into the parsed JSON and is valid only while that value lives. Null means
  // that the missing key is already recorded, so callers just return false. The argument must be
  // an object, which callers establish with object() beforehand.
  const json* field(const json& object, const char* key, const std::string& path) {
    const auto found = object.find(key);
    if (found == object.end()) {
      fail(join(path, key), "is missing");
      return nullptr;
    }
    return &*found;
  }

  // Accepts the null that field() returns for a missing key, so the two calls can be chained
  // without a test between them; the problem recorded by field() stands.
  bool object(const json* value, const std::string& path) {
    if (value == nullptr) return false;
    if (!value->is_object())
      return fail(path, "is " + describe(*value) + ", not an object");
    return true;
  }

  // Text of at least `least` characters.
  bool text(const json& object, const char* key, const std::string& path,
            std::string& out, std::size_t least = 0) {
    const json* value = field(object, key, path);
    if (value == nullptr) return false;
    if (!value->is_string()) {
      return fail(join(path, key), "is " + describe(*value) + ", not text");
    }
    // get_ref gives the stored string itself and needs the type check above. The output is
    // assigned before the length check, so after a failure it may hold refused text.
    out = value->get_ref<const std::string&>();
    if (out.size() < least) return fail(join(path, key), "is empty");
    return true;
  }

  // Text of at least `least` characters, or null.
  bool optional_text(const json& object, const char* key, const std::string& path,
                     OptionalText& out, std::size_t least = 0) {
    const json* value = field(object, key, path);
    if (value == nullptr) return false;
    // Cleared before the null test, so null leaves present false and no earlier text behind.
    out = OptionalText{};
    if (value->is_null()) return true;
    if (!value->is_string()) {
      return fail(join(path, key), "is " + describe(*value) + ", not text or null");
    }
    out.present = true;
    out.text = value->get_ref<const std::string&>();
    if (out.text.size() < least) return fail(join(path, key), "is empty");
    return true;
  }

  // Text or null whose text must pass `form`.
  bool formed_text(const json& object, const char* key, const std::string& path,
                   bool (*form)(const std::string&), const char* what,
                   OptionalText& out) {
    if (!optional_text(object, key, path, out)) return false;
    // Null skips the form check; a caller that requires the text must test present itself, as the
    // run's start time does.
    if (out.present && !form(out.text)) {
      return fail(join(path, key), "is \"" + out.text + "\", not " + what);
    }
    return true;
  }

  bool boolean(const json& object, const char* key, const std::string& path, bool& out) {
    const json* value = field(object, key, path);
    if (value == nullptr) return false;
    if (!value->is_boolean()) {
      return fail(join(path, key), "is " + describe(*value) + ", not true or false");
    }
    out = value->get<bool>();
    return true;
  }

  // A finite number from 0 to record_largest_figure.
  bool amount(const json& value, const std::string& path, double& out) {
    if (!value.is_number()) return fail(path, "is " + describe(value) + ", not a number");
    out = value.get<double>();
    // Tested before the two comparisons, since NaN compares false with both limits and would slip
    // through them.
    if (!std::isfinite(out)) return fail(path, "is not a finite number");
    if (out < 0) return fail(path, "is " + number_text(out) + ": it cannot be negative");
    if (out > record_largest_figure) {
      return fail(path, "is " + number_text(out) +
                            ": too large to come from a run (at most " +
                            number_text(record_largest_figure) + ")");
    }
    return true;
  }

  // Looks the key up and hands the value to the overload above, which list items use directly
  // because they have an index and no key.
  bool amount(const json& object, const char* key, const std::string& path, double& out) {
    const json* value = field(object, key, path);
    return value != nullptr && amount(*value, join(path, key), out);
  }

  // An amount, or null where `may_be_null`.
  bool figure(const json& object, const char* key, const std::string& path,
              bool may_be_null, double& out) {
    const json* value = field(object, key, path);
    if (value == nullptr) return false;
    // Null is read as 0, so the output alone cannot tell null from a real 0. A caller that must
    // know looks at the JSON value again, as read_test does.
    out = 0.0;
    if (value->is_null()) {
      return may_be_null ||
             fail(join(path, key), "is null, not a number");
    }
    return amount(*value, join(path, key), out);
  }

  // A whole number from `least` to `most`. A float with a whole value counts
  // too, since JSON does not tell 2 from 2.0.
  bool whole(const json& value, const std::string& where, std::int64_t least,
             std::int64_t most, std::int64_t& out) {
    // Must come before the signed case, because is_number_integer is true for unsigned values too.
    // The parser stores non-negative integers as unsigned, and one above 9223372036854775807 would
    // not fit the signed result.
    if (value.is_number_unsigned()) {
      const std::uint64_t number = value.get<std::uint64_t>();
      if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return fail(where, "is too large");
      }
      out = static_cast<std::int64_t>(number);
    } else if (value.is_number_integer()) {
      out = value.get<std::int64_t>();
    } else if (value.is_number_float()) {
      const double number = value.get<double>();
      // 9e15 lies below 2^53, about 9.007e15, so every whole double let through is exact and
      // converts to int64 without overflow. 2.0 becomes 2, while 2.5 differs from its floor and is
      // refused.
      if (!std::isfinite(number) || number != std::floor(number) ||
          std::fabs(number) > 9e15) {
        return fail(where, "is " + number_text(number) + ", not a whole number");
      }
      out = static_cast<std::int64_t>(number);
    } else {
      return fail(where, "is " + describe(value) + ", not a whole number");
    }
    // The range is checked once here for all three number forms. The output is already assigned,
    // so its value counts only when the function returns true.
    if (out < least) {
      return fail(where, "is " + std::to_string(out) + "; it must be at least " +
                             std::to_string(least));
    }
    if (out > most) {
      return fail(where, "is " + std::to_string(out) + "; it must be at most " +
                             std::to_string(most));
    }
    return true;
  }

  bool count(const json& object, const char* key, const std::string& path,
             std::int64_t least, std::int64_t most, std::int64_t& out) {
    const json* value = field(object, key, path);
    return value != nullptr && whole(*value, join(path, key), least, most, out);
  }

  // A count, or null (read as `unknown`).
  bool optional_count(const json& object, const char* key, const std::string& path,
                      std::int64_t least, std::int64_t unknown, std::int64_t& out) {
    // The unknown value should lie below the least one: with a least of 1 and unknown 0, a 0
    // written in the record is refused and a 0 in the model can only come from null.
    const json* value = field(object, key, path);
    if (value == nullptr) return false;
    out = unknown;
    if (value->is_null()) return true;
    return whole(*value, join(path, key), least, std::numeric_limits<std::int64_t>::max(),
                 out);
  }

  // A list of `least` to `most` items at `where`.
  const json* list(const json& object, const char* key, const std::string& path,
                   std::size_t least, std::size_t most) {
    const json* value = field(object, key, path);
    if (value == nullptr) return nullptr;
    const std::string where = join(path, key);
    if (!value->is_array()) {
      fail(where, "is " + describe(*value) + ", not a list");
      return nullptr;
    }
    if (value->size() < least || value->size() > most) {
      // An exact size reads as one number, "not 10", and a real range as "5 to 10".
      const std::string range = least == most ? std::to_string(least)
                                              : std::to_string(least) + " to " +
                                                    std::to_string(most);
      fail(where, "holds " + std::to_string(value->size()) + " item(s), not " + range);
      return nullptr;
    }
    return value;
  }

  // Stops at the first bad item and names it by its place, such as "tests[0].scores[2]"; the items
  // before it stay in the output.
  bool amounts(const json& object, const char* key, const std::string& path,
               std::size_t least, std::size_t most, std::vector<double>& out) {
    const json* value = list(object, key, path, least, most);
    if (value == nullptr) return false;
    out.clear();
    for (std::size_t i = 0; i < value->size(); ++i) {
      double number = 0;
      if (!amount((*value)[i], item(join(path, key), i), number)) return false;
      out.push_back(number);
    }
    return true;
  }

  // Distinct, non-empty texts when `distinct`; non-empty texts otherwise.
  bool texts(const json& object, const char* key, const std::string& path, bool distinct,
             std::vector<std::string>& out) {
    const json* value = list(object, key, path, 0, most_items);
    if (value == nullptr) return false;
    const std::string where = join(path, key);
    out.clear();
    for (std::size_t i = 0; i < value->size(); ++i) {
      const json& entry = (*value)[i];
      if (!entry.is_string()) {
        return fail(item(where, i), "is " + describe(entry) + ", not text");
      }
      const std::string& text = entry.get_ref<const std::string&>();
      if (text.empty()) return fail(item(where, i), "is empty");
      // Compares with every earlier text, which stays cheap because list() has capped the count at
      // most_items: 1000 texts need at most 499500 comparisons.
      for (const std::string& earlier : out) {
        if (distinct && earlier == text) {
          return fail(item(where, i), "\"" + text + "\" appears twice");
        }
      }
      out.push_back(text);
    }
    return true;
  }

  // One of `choices`, as text.
  bool choice(const json& object, const char* key, const std::string& path,
              std::initializer_list<const char*> choices, std::string& out) {
    // Leaves the text in the output even when it is not a listed choice, since the message below
    // quotes it.
    if (!text(object, key, path, out)) return false;
    for (const char* allowed : choices) {
      if (out == allowed) return true;
    }
    std::string names;
    for (const char* allowed : choices)
      names += std::string(names.empty() ? "" : ", ") + allowed;
    return fail(join(path, key), "is \"" + out + "\", not one of " + names);
  }
};

}  // namespace record_fields
