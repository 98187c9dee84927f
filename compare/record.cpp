// Reading a run record: JSON parsing without exceptions, then a check of
// every field against the rules of the published record schema
// (docs/record.schema.json), so later code can trust the structs.
#include "compare/record.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;

// Records are a few kilobytes with ten tests and some forty settings;
// anything far larger is not one, and the limits keep every later step fast.
constexpr std::size_t largest_record_bytes = 16u << 20;
constexpr std::size_t most_keywords = 1000;
constexpr std::int64_t most_ticks = 1'000'000'000'000;  // 317 years of 1/100 s

// The ten tests in run order, the group of each and the names of its sizes.
struct TestShape {
  const char* name;
  bool is_float;
  const char* sizes[2];  // nullptr when a test has one size
};

constexpr TestShape test_shapes[] = {
    {"NUMERIC SORT", false, {"array_count", "array_length"}},
    {"STRING SORT", false, {"array_count", "array_bytes"}},
    {"BITFIELD", false, {"op_count", "field_words"}},
    {"FP EMULATION", false, {"array_length", "loop_count"}},
    {"FOURIER", true, {"coefficient_count", nullptr}},
    {"ASSIGNMENT", false, {"array_count", nullptr}},
    {"IDEA", false, {"array_bytes", "loop_count"}},
    {"HUFFMAN", false, {"array_bytes", "loop_count"}},
    {"NEURAL NET", true, {"loop_count", nullptr}},
    {"LU DECOMPOSITION", true, {"array_count", nullptr}},
};
constexpr std::size_t test_count = sizeof test_shapes / sizeof test_shapes[0];

// Every record lists at least these settings.
constexpr const char* required_keywords[] = {
    "GLOBALMINTICKS", "MINSECONDS",     "ALLSTATS",       "OUTFILE",      "CUSTOMRUN",
    "DONUMSORT",      "NUMNUMARRAYS",   "NUMARRAYSIZE",   "NUMMINSECONDS", "DOSTRINGSORT",
    "STRARRAYSIZE",   "NUMSTRARRAYS",   "STRMINSECONDS",  "DOBITFIELD",   "NUMBITOPS",
    "BITFIELDSIZE",   "BITMINSECONDS",  "DOEMF",          "EMFARRAYSIZE", "EMFLOOPS",
    "EMFMINSECONDS",  "DOFOUR",         "FOURSIZE",       "FOURMINSECONDS", "DOASSIGN",
    "ASSIGNARRAYS",   "ASSIGNMINSECONDS", "DOIDEA",       "IDEARRAYSIZE", "IDEALOOPS",
    "IDEAMINSECONDS", "DOHUFF",         "HUFARRAYSIZE",   "HUFFLOOPS",    "HUFFMINSECONDS",
    "DONNET",         "NNETLOOPS",      "NNETMINSECONDS", "DOLU",         "LUNUMARRAYS",
    "LUMINSECONDS",   "ALIGN"};

std::string describe(const json& value) {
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
std::string join(const std::string& path, const char* key) {
  return path.empty() ? std::string(key) : path + "." + key;
}

std::string item(const std::string& path, std::size_t index) {
  return path + "[" + std::to_string(index) + "]";
}

std::string number_text(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); }

// "1.2.3": three dot-separated runs of digits.
bool version_form(const std::string& text) {
  int parts = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    if (i == start) return false;
    ++parts;
    if (i == text.size()) break;
    if (text[i] != '.') return false;
    ++i;
    if (i == text.size()) return false;
  }
  return parts == 3;
}

// 4 to 40 lower-case hex digits, then optionally "-dirty".
bool revision_form(const std::string& revision) {
  const std::string dirty = "-dirty";
  std::string text = revision;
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

bool sha256_form(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!is_hex(c)) return false;
  }
  return true;
}

// A setting's name: an upper-case letter, then upper-case letters, digits
// and underscores.
bool keyword_form(const std::string& text) {
  if (text.empty() || text[0] < 'A' || text[0] > 'Z') return false;
  for (char c : text) {
    if (!((c >= 'A' && c <= 'Z') || is_digit(c) || c == '_')) return false;
  }
  return true;
}

// "YYYY-MM-DDTHH:MM:SS" then "Z" or "+HH:MM" / "-HH:MM".
bool timestamp_form(const std::string& text) {
  const char* const shape = "dddd-dd-ddTdd:dd:dd";
  const std::size_t length = std::strlen(shape);
  if (text.size() < length + 1) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (shape[i] == 'd' ? !is_digit(text[i]) : text[i] != shape[i]) return false;
  }
  const std::string zone = text.substr(length);
  if (zone == "Z") return true;
  return zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && is_digit(zone[1]) &&
         is_digit(zone[2]) && zone[3] == ':' && is_digit(zone[4]) && is_digit(zone[5]);
}

// Text a command file can hold on one line: no control characters.
bool one_line(const std::string& text) {
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

// Field access that records the first problem and never throws: every
// accessor checks the JSON type before it reads the value.
struct Reader {
  std::string error;

  bool fail(const std::string& path, const std::string& problem) {
    if (error.empty()) error = path + " " + problem;
    return false;
  }

  const json* field(const json& object, const char* key, const std::string& path) {
    const auto found = object.find(key);
    if (found == object.end()) {
      fail(join(path, key), "is missing");
      return nullptr;
    }
    return &*found;
  }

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
    out = value->get_ref<const std::string&>();
    if (out.size() < least) return fail(join(path, key), "is empty");
    return true;
  }

  // Text of at least `least` characters, or null.
  bool optional_text(const json& object, const char* key, const std::string& path,
                     OptionalText& out, std::size_t least = 0) {
    const json* value = field(object, key, path);
    if (value == nullptr) return false;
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
    if (!std::isfinite(out)) return fail(path, "is not a finite number");
    if (out < 0) return fail(path, "is " + number_text(out) + ": it cannot be negative");
    if (out > record_largest_figure) {
      return fail(path, "is " + number_text(out) +
                            ": too large to come from a run (at most " +
                            number_text(record_largest_figure) + ")");
    }
    return true;
  }

  bool amount(const json& object, const char* key, const std::string& path, double& out) {
    const json* value = field(object, key, path);
    return value != nullptr && amount(*value, join(path, key), out);
  }

  // An amount, or null where `may_be_null`.
  bool figure(const json& object, const char* key, const std::string& path,
              bool may_be_null, double& out) {
    const json* value = field(object, key, path);
    if (value == nullptr) return false;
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
      if (!std::isfinite(number) || number != std::floor(number) ||
          std::fabs(number) > 9e15) {
        return fail(where, "is " + number_text(number) + ", not a whole number");
      }
      out = static_cast<std::int64_t>(number);
    } else {
      return fail(where, "is " + describe(value) + ", not a whole number");
    }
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
      const std::string range = least == most ? std::to_string(least)
                                              : std::to_string(least) + " to " +
                                                    std::to_string(most);
      fail(where, "holds " + std::to_string(value->size()) + " item(s), not " + range);
      return nullptr;
    }
    return value;
  }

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
    const json* value = list(object, key, path, 0, most_keywords);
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

bool read_sizes(Reader& in, const json& test, const std::string& path,
                const TestShape& shape, bool enabled) {
  const json* sizes = in.field(test, "sizes", path);
  const std::string where = path + ".sizes";
  if (!in.object(sizes, where)) return false;
  for (const auto& [name, value] : sizes->items()) {
    if (name != shape.sizes[0] && (shape.sizes[1] == nullptr || name != shape.sizes[1])) {
      return in.fail(where + "." + name, "is not a size of " + std::string(shape.name));
    }
    std::int64_t number = 0;
    if (!in.whole(value, where + "." + name, 0, std::numeric_limits<std::int64_t>::max(),
                  number)) {
      return false;
    }
  }
  if (!enabled) return true;
  for (const char* name : shape.sizes) {
    if (name != nullptr && sizes->find(name) == sizes->end()) {
      return in.fail(where + "." + name, "is missing");
    }
  }
  return true;
}

// Per-copy scores: null, or a list of at least two lists of rates.
bool read_copy_scores(Reader& in, const json& test, const std::string& path,
                      bool enabled) {
  const json* copies = in.field(test, "copy_scores", path);
  if (copies == nullptr) return false;
  const std::string where = path + ".copy_scores";
  if (copies->is_null()) return true;
  if (!enabled) return in.fail(where, "is not null, but the test did not run");
  if (!copies->is_array()) {
    return in.fail(where, "is " + describe(*copies) + ", not a list or null");
  }
  if (copies->size() < 2 || copies->size() > most_keywords) {
    return in.fail(where, "holds " + std::to_string(copies->size()) +
                              " copies, not 2 to " + std::to_string(most_keywords));
  }
  for (std::size_t c = 0; c < copies->size(); ++c) {
    const json& scores = (*copies)[c];
    if (!scores.is_array()) {
      return in.fail(item(where, c), "is " + describe(scores) + ", not a list");
    }
    if (scores.size() > 10) {
      return in.fail(item(where, c), "holds " + std::to_string(scores.size()) +
                                         " scores, not at most 10");
    }
    for (std::size_t i = 0; i < scores.size(); ++i) {
      double number = 0;
      if (!in.amount(scores[i], item(item(where, c), i), number)) return false;
    }
  }
  return true;
}

bool read_test(Reader& in, const json& value, const std::string& path,
               const TestShape& shape, int schema, RecordTest& test) {
  if (!in.object(&value, path)) return false;
  std::string group;
  if (!in.text(value, "name", path, test.name)) return false;
  if (test.name != shape.name) {
    return in.fail(path + ".name",
                   "is \"" + test.name + "\", not \"" + shape.name + "\"");
  }
  if (!in.choice(value, "group", path, {"integer", "float"}, group)) return false;
  test.is_float = group == "float";
  if (test.is_float != shape.is_float) {
    return in.fail(path + ".group", "is \"" + group + "\", not \"" +
                                        (shape.is_float ? "float" : "integer") + "\"");
  }
  if (!in.boolean(value, "enabled", path, test.enabled) ||
      !in.boolean(value, "finished", path, test.finished)) {
    return false;
  }
  if (test.finished && !test.enabled) return in.fail(path, "is finished but not enabled");
  // A finished test ran at least five times; none runs more than ten.
  const std::size_t least_scores = test.finished ? 5 : 0;
  const std::size_t most_scores = test.enabled ? 10 : 0;
  if (!in.amounts(value, "scores", path, least_scores, most_scores, test.scores)) {
    return false;
  }
  const json* kept = in.field(value, "kept", path);
  if (kept == nullptr) return false;
  if (test.finished || !kept->is_null()) {
    if (!test.finished) return in.fail(path + ".kept", "is not null, but the test did not finish");
    std::vector<double> kept_scores;
    if (!in.amounts(value, "kept", path, 5, 5, kept_scores)) return false;
  }
  // The figures of a test that did not finish are null; a finished test
  // has all of them.
  double unused = 0.0;
  const bool open = !test.finished;
  if (!in.figure(value, "mean", path, open, test.mean) ||
      !in.figure(value, "deviation", path, open, unused) ||
      !in.figure(value, "half_width", path, open, test.half_width) ||
      !in.figure(value, "index", path, open, test.index) ||
      !in.figure(value, "timed_seconds", path, test.enabled ? open : true, unused) ||
      !in.figure(value, "wall_seconds", path, test.enabled ? open : true, unused)) {
    return false;
  }
  if (open) {
    for (const char* key : {"mean", "deviation", "half_width", "index"}) {
      if (!value.find(key)->is_null()) {
        return in.fail(join(path, key), "is not null, but the test did not finish");
      }
    }
  }
  if (!test.enabled) {
    for (const char* key : {"timed_seconds", "wall_seconds"}) {
      if (!value.find(key)->is_null()) {
        return in.fail(join(path, key), "is not null, but the test did not run");
      }
    }
  }
  std::int64_t run_count = 0;
  bool settled = false;
  bool calibrated = false;
  if (!in.count(value, "run_count", path, test.finished ? 5 : 0, test.enabled ? 10 : 0,
                run_count) ||
      !in.boolean(value, "settled", path, settled) ||
      !in.boolean(value, "calibrated", path, calibrated)) {
    return false;
  }
  if (settled && !test.finished) {
    return in.fail(path + ".settled", "is true, but the test did not finish");
  }
  if (!read_sizes(in, value, path, shape, test.enabled) ||
      !in.amount(value, "baseline_rate", path, test.baseline_rate)) {
    return false;
  }
  if (test.baseline_rate <= 0) {
    return in.fail(path + ".baseline_rate", "is 0; it must be positive");
  }
  const json* validation = in.field(value, "validation", path);
  const std::string check = path + ".validation";
  if (!in.object(validation, check) ||
      !in.choice(*validation, "state", check, {"passed", "failed", "not_run"},
                 test.validation) ||
      !in.optional_text(*validation, "detail", check, test.validation_detail,
                        test.validation == "failed" ? 1 : 0)) {
    return false;
  }
  if (test.validation == "failed" && !test.validation_detail.present) {
    return in.fail(check + ".detail", "is null, but the validation failed");
  }
  if (!test.enabled && test.validation != "not_run") {
    return in.fail(check + ".state",
                   "is \"" + test.validation + "\", but the test did not run");
  }
  if (!read_copy_scores(in, value, path, test.enabled) ||
      !in.amounts(value, "probe_rates", path, 0, test.enabled ? most_keywords : 0,
                  test.probe_rates) ||
      !in.boolean(value, "stable", path, test.stable)) {
    return false;
  }
  if (schema >= 2) {
    if (in.field(value, "ticks", path) == nullptr) return false;
    const json* ticks = in.list(value, "ticks", path, test.scores.size(), test.scores.size());
    if (ticks == nullptr) {
      in.error += " (one per score)";
      return false;
    }
    test.ticks.clear();
    for (std::size_t i = 0; i < ticks->size(); ++i) {
      std::int64_t number = 0;
      if (!in.whole((*ticks)[i], item(path + ".ticks", i), 0, most_ticks, number)) {
        return false;
      }
      test.ticks.push_back(number);
    }
  }
  return true;
}

bool read_overall(Reader& in, const json& overall, const char* key,
                  const std::string& path, RecordOverall& out) {
  const json* value = in.field(overall, key, path);
  if (value == nullptr) return false;
  out = RecordOverall{};
  if (value->is_null()) return true;
  const std::string where = join(path, key);
  if (!in.object(value, where) || !in.amount(*value, "index", where, out.index) ||
      !in.amount(*value, "low", where, out.low) ||
      !in.amount(*value, "high", where, out.high)) {
    return false;
  }
  // Rounding in the writer may move the bounds by an ulp or so, not more.
  const double slack = 1e-9 * out.index;
  if (out.low > out.index + slack || out.high < out.index - slack) {
    return in.fail(where, "has an interval [" + number_text(out.low) + ", " +
                              number_text(out.high) + "] that does not hold its index " +
                              number_text(out.index));
  }
  out.present = true;
  return true;
}

bool read_training_set(Reader& in, const json& settings, Record& record) {
  const json* training = in.field(settings, "training_set", "settings");
  const std::string path = "settings.training_set";
  if (training == nullptr) return false;
  record.training_path = OptionalText{};
  record.training_sha256 = OptionalText{};
  if (training->is_null()) {
    record.training_source = "(not recorded)";
    return true;
  }
  if (!in.object(training, path) ||
      !in.choice(*training, "source", path, {"built-in", "file"}, record.training_source) ||
      !in.optional_text(*training, "path", path, record.training_path, 1) ||
      !in.formed_text(*training, "sha256", path, sha256_form, "64 lower-case hex digits",
                      record.training_sha256)) {
    return false;
  }
  const bool file = record.training_source == "file";
  if (record.training_path.present != file) {
    return in.fail(path + ".path", file ? "is null for a file" : "is not null");
  }
  if (record.training_sha256.present != file) {
    return in.fail(path + ".sha256", file ? "is null for a file" : "is not null");
  }
  return true;
}

// The settings that repeat the run: keyword to value text, each a line of
// a command file. `order` holds the keys as the record's text lists them.
bool read_repeat(Reader& in, const json& settings, const std::vector<std::string>& order,
                 Record& record) {
  const json* repeat = in.field(settings, "repeat", "settings");
  if (repeat == nullptr) return false;
  record.repeat.clear();
  record.has_repeat = false;
  if (repeat->is_null()) return true;
  if (!in.object(repeat, "settings.repeat")) return false;
  if (repeat->size() > most_keywords) {
    return in.fail("settings.repeat", "holds " + std::to_string(repeat->size()) +
                                          " settings; a record has at most " +
                                          std::to_string(most_keywords));
  }
  for (const std::string& keyword : order) {
    bool seen = false;
    for (const RecordKeyword& entry : record.repeat) seen = seen || entry.keyword == keyword;
    const auto found = repeat->find(keyword);
    if (seen || found == repeat->end()) continue;
    const std::string where = "settings.repeat." + keyword;
    if (!keyword_form(keyword)) return in.fail(where, "is not a setting's name");
    if (!found->is_string()) return in.fail(where, "is " + describe(*found) + ", not text");
    const std::string& value = found->get_ref<const std::string&>();
    if (!one_line(value)) return in.fail(where, "holds a control character");
    record.repeat.push_back({keyword, value});
  }
  record.has_repeat = true;
  return true;
}

bool read_settings(Reader& in, const json& root, const std::vector<std::string>& order,
                   Record& record) {
  const json* settings = in.field(root, "settings", "");
  if (!in.object(settings, "settings")) return false;
  const json* keywords = in.field(*settings, "keywords", "settings");
  if (!in.object(keywords, "settings.keywords")) return false;
  if (keywords->size() > most_keywords) {
    return in.fail("settings.keywords", "holds " + std::to_string(keywords->size()) +
                                            " settings; a record has at most " +
                                            std::to_string(most_keywords));
  }
  record.keywords.clear();
  for (const auto& [keyword, value] : keywords->items()) {
    const std::string where = "settings.keywords." + keyword;
    if (!keyword_form(keyword)) return in.fail(where, "is not a setting's name");
    if (!value.is_string()) return in.fail(where, "is " + describe(value) + ", not text");
    record.keywords.push_back({keyword, value.get_ref<const std::string&>()});
  }
  for (const char* keyword : required_keywords) {
    if (keywords->find(keyword) == keywords->end()) {
      return in.fail(std::string("settings.keywords.") + keyword, "is missing");
    }
  }
  if (!read_training_set(in, *settings, record)) return false;
  return record.schema < 2 || read_repeat(in, *settings, order, record);
}

// How the run ended: status, end time, message, exit status and (schema 2)
// the signal, which must agree with one another.
bool read_ending(Reader& in, const json& root, Record& record) {
  const std::string top;
  const bool two = record.schema >= 2;
  const std::initializer_list<const char*> one_statuses = {"complete", "aborted",
                                                           "incomplete"};
  const std::initializer_list<const char*> two_statuses = {"complete", "aborted",
                                                           "incomplete", "interrupted"};
  if (!in.formed_text(root, "start_time", top, timestamp_form, "a time like "
                      "2026-12-16T19:20:01+01:00", record.start_time) ||
      !in.formed_text(root, "end_time", top, timestamp_form, "a time like "
                      "2026-12-16T19:20:01+01:00", record.end_time) ||
      !in.choice(root, "status", top, two ? two_statuses : one_statuses, record.status) ||
      !in.optional_text(root, "message", top, record.message)) {
    return false;
  }
  if (!record.start_time.present) return in.fail("start_time", "is null, not a time");
  const json* exit_status = in.field(root, "exit_status", top);
  if (exit_status == nullptr) return false;
  record.has_exit_status = !exit_status->is_null();
  if (record.has_exit_status || !two) {
    std::int64_t status = 0;
    if (!in.whole(*exit_status, "exit_status", 0, 255, status)) return false;
    record.exit_status = static_cast<int>(status);
  }
  record.signal = OptionalText{};
  if (two && !in.optional_text(root, "signal", top, record.signal)) return false;

  const std::string& status = record.status;
  const bool ended = status != "incomplete";
  if (ended != record.end_time.present && status != "interrupted") {
    return in.fail("end_time", ended ? "is null, but the run ended (status " + status + ")"
                                     : "is set, but the run is incomplete");
  }
  if (status == "aborted" && (!record.message.present || record.message.text.empty())) {
    return in.fail("message", "is empty, but the run was aborted");
  }
  if ((status == "complete" || status == "incomplete") && record.message.present) {
    return in.fail("message", "is set, but the run is " + status);
  }
  if (status == "aborted" && record.exit_status == 0) {
    return in.fail("exit_status", "is 0, but the run was aborted");
  }
  if (!two) return true;
  if (record.has_exit_status != ended) {
    return in.fail("exit_status", ended ? "is null, but the run ended (status " + status + ")"
                                        : "is set, but the run is incomplete");
  }
  if (status != "interrupted") {
    if (record.signal.present) {
      return in.fail("signal", "is \"" + record.signal.text + "\", but the run was not "
                                                              "interrupted");
    }
    return true;
  }
  // An interrupted run ends as the shell reports a signal: 128 + its number.
  if (!record.signal.present || (record.signal.text != "SIGINT" &&
                                 record.signal.text != "SIGTERM")) {
    return in.fail("signal", "is " + (record.signal.present ? "\"" + record.signal.text + "\""
                                                            : std::string("null")) +
                                 ", not SIGINT or SIGTERM for an interrupted run");
  }
  const int expected = record.signal.text == "SIGINT" ? 130 : 143;
  if (record.exit_status != expected) {
    return in.fail("exit_status", "is " + std::to_string(record.exit_status) + ", not " +
                                      std::to_string(expected) + " for " +
                                      record.signal.text);
  }
  return true;
}

bool read_record(Reader& in, const json& root, const std::vector<std::string>& order,
                 Record& record) {
  const std::string top;
  const json* program = in.field(root, "quorvex", top);
  if (!in.object(program, "quorvex") ||
      !in.text(*program, "version", "quorvex", record.version)) {
    return false;
  }
  if (!version_form(record.version)) {
    return in.fail("quorvex.version", "is \"" + record.version + "\", not a version like 2.0.0");
  }
  if (!in.formed_text(*program, "revision", "quorvex", revision_form,
                      "4 to 40 lower-case hex digits", record.revision)) {
    return false;
  }
  const json* build = in.field(root, "build", top);
  if (!in.object(build, "build") ||
      !in.text(*build, "compiler", "build", record.compiler, 1) ||
      !in.text(*build, "compiler_version", "build", record.compiler_version, 1) ||
      !in.text(*build, "build_type", "build", record.build_type) ||
      !in.text(*build, "flags", "build", record.flags) ||
      !in.text(*build, "architecture", "build", record.architecture, 1) ||
      !in.texts(*build, "features", "build", true, record.features) ||
      !in.boolean(*build, "assertions", "build", record.assertions) ||
      !in.boolean(*build, "sanitizers", "build", record.sanitizers)) {
    return false;
  }
  // A count the OS did not give is null, read as 0.
  const json* machine = in.field(root, "machine", top);
  if (!in.object(machine, "machine") ||
      !in.optional_text(*machine, "cpu_model", "machine", record.cpu_model, 1) ||
      !in.optional_count(*machine, "logical_cpus", "machine", 1, 0, record.logical_cpus) ||
      !in.optional_count(*machine, "memory_bytes", "machine", 1, 0, record.memory_bytes) ||
      !in.text(*machine, "os", "machine", record.os) ||
      !in.optional_text(*machine, "governor", "machine", record.governor, 1)) {
    return false;
  }
  if (!read_settings(in, root, order, record) ||
      !in.count(root, "copies", top, 1, 1'000'000, record.copies) ||
      !in.texts(root, "warnings", top, false, record.warnings)) {
    return false;
  }
  const json* tests = in.list(root, "tests", top, test_count, test_count);
  if (tests == nullptr) return false;
  record.tests.clear();
  for (std::size_t i = 0; i < tests->size(); ++i) {
    RecordTest test;
    if (!read_test(in, (*tests)[i], item("tests", i), test_shapes[i], record.schema,
                   test)) {
      return false;
    }
    record.tests.push_back(std::move(test));
  }
  const json* overall = in.field(root, "overall", top);
  return in.object(overall, "overall") &&
         read_overall(in, *overall, "integer", "overall", record.integer_overall) &&
         read_overall(in, *overall, "float", "overall", record.float_overall) &&
         read_ending(in, root, record);
}

}  // namespace

bool record_parse(std::string_view text, Record& record, std::string& error) {
  // The JSON object keeps its keys sorted; the order the record lists
  // settings.repeat in is taken while parsing. `path` holds the key of
  // each open object or list by depth.
  std::vector<std::string> order;
  std::vector<std::string> path;
  const json::parser_callback_t note_keys = [&](int depth, json::parse_event_t event,
                                                json& parsed) {
    if (event == json::parse_event_t::key && depth >= 1) {
      path.resize(static_cast<std::size_t>(depth));
      path.back() = parsed.is_string() ? parsed.get_ref<const std::string&>() : "";
      if (depth == 3 && path[0] == "settings" && path[1] == "repeat" &&
          order.size() <= most_keywords) {
        order.push_back(path[2]);
      }
    } else if (event == json::parse_event_t::array_start) {
      path.resize(static_cast<std::size_t>(depth) + 1);
      path.back() = "[]";
    }
    return true;
  };
  const json root = json::parse(text.begin(), text.end(), note_keys, false);
  if (root.is_discarded()) {
    error = "is not JSON";
    return false;
  }
  if (!root.is_object()) {
    error = "is not a Quorvex record (the JSON is " + describe(root) + ", not an object)";
    return false;
  }
  if (root.find("schema") == root.end()) {
    error = "is not a Quorvex record (it has no \"schema\" field)";
    return false;
  }
  Reader in;
  std::int64_t schema = 0;
  if (!in.count(root, "schema", "", std::numeric_limits<std::int64_t>::min(),
                std::numeric_limits<std::int64_t>::max(), schema)) {
    error = "is not a valid record: " + in.error;
    return false;
  }
  if (schema < record_oldest_schema || schema > record_newest_schema) {
    error = "has record schema " + std::to_string(schema) +
            ", which is not supported; this quorvex-compare reads schemas " +
            std::to_string(record_oldest_schema) + " and " +
            std::to_string(record_newest_schema);
    return false;
  }
  record.schema = static_cast<int>(schema);
  if (!read_record(in, root, order, record)) {
    error = "is not a valid record: " + in.error;
    return false;
  }
  return true;
}

bool record_load(const std::string& path, Record& record, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = path + ": cannot be opened: " + std::strerror(errno);
    return false;
  }
  std::string text;
  char buffer[65536];
  bool failed = false;
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
    text.append(buffer, got);
    if (got < sizeof buffer) {
      failed = std::ferror(file) != 0;
      break;
    }
    if (text.size() > largest_record_bytes) break;
  }
  const int read_errno = errno;
  std::fclose(file);
  if (failed) {
    error = path + ": cannot be read: " + std::strerror(read_errno);
    return false;
  }
  if (text.size() > largest_record_bytes) {
    error = path + ": is larger than " + std::to_string(largest_record_bytes >> 20) +
            " MiB, too large to be a record";
    return false;
  }
  if (!record_parse(text, record, error)) {
    error = path + ": " + error;
    return false;
  }
  record.path = path;
  record.label = record_label(path);
  return true;
}

std::string record_label(const std::string& path) {
  std::string name = path;
  const std::size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const std::string suffix = ".json";
  if (name.size() > suffix.size() &&
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
    name.erase(name.size() - suffix.size());
  }
  return name.empty() ? path : name;
}

const RecordTest* record_find_test(const Record& record, const std::string& name) {
  for (const RecordTest& test : record.tests) {
    if (test.finished && test.name == name) return &test;
  }
  return nullptr;
}

std::int64_t record_fewest_ticks(const RecordTest& test) {
  if (test.ticks.empty()) return -1;
  std::int64_t fewest = test.ticks.front();
  for (std::int64_t ticks : test.ticks) fewest = std::min(fewest, ticks);
  return fewest;
}
