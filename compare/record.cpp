// Reading a run record: JSON parsing without exceptions, then a check of
// every field quorvex-compare uses, so later code can trust the structs.
#include "compare/record.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;

// Records are a few kilobytes with ten tests and some forty settings;
// anything far larger is not one, and the limits keep every later step fast.
constexpr std::size_t largest_record_bytes = 16u << 20;
constexpr std::size_t most_tests = 1000;
constexpr std::size_t most_keywords = 1000;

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

std::string number_text(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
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

  bool text(const json& object, const char* key, const std::string& path,
            std::string& out) {
    const json* value = field(object, key, path);
    if (value == nullptr) return false;
    if (!value->is_string()) {
      return fail(join(path, key), "is " + describe(*value) + ", not text");
    }
    out = value->get_ref<const std::string&>();
    return true;
  }

  bool optional_text(const json& object, const char* key, const std::string& path,
                     OptionalText& out) {
    const json* value = field(object, key, path);
    if (value == nullptr) return false;
    out = OptionalText{};
    if (value->is_null()) return true;
    if (!value->is_string()) {
      return fail(join(path, key), "is " + describe(*value) + ", not text or null");
    }
    out.present = true;
    out.text = value->get_ref<const std::string&>();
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

  // A finite number that is not negative.
  bool amount(const json& value, const std::string& path, double& out) {
    if (!value.is_number()) return fail(path, "is " + describe(value) + ", not a number");
    out = value.get<double>();
    if (!std::isfinite(out)) return fail(path, "is not a finite number");
    if (out < 0) return fail(path, "is " + number_text(out) + ": it cannot be negative");
    return true;
  }

  bool amount(const json& object, const char* key, const std::string& path, double& out) {
    const json* value = field(object, key, path);
    return value != nullptr && amount(*value, join(path, key), out);
  }

  // A whole number from `least` up; a float with a whole value counts too,
  // since the writer prints every number the same way.
  bool count(const json& object, const char* key, const std::string& path,
             std::int64_t least, std::int64_t& out) {
    const json* value = field(object, key, path);
    if (value == nullptr) return false;
    const std::string where = join(path, key);
    if (value->is_number_unsigned()) {
      const std::uint64_t whole = value->get<std::uint64_t>();
      if (whole > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return fail(where, "is too large");
      }
      out = static_cast<std::int64_t>(whole);
    } else if (value->is_number_integer()) {
      out = value->get<std::int64_t>();
    } else if (value->is_number_float()) {
      const double number = value->get<double>();
      if (!std::isfinite(number) || number != std::floor(number) ||
          std::fabs(number) > 9e15) {
        return fail(where, "is " + number_text(number) + ", not a whole number");
      }
      out = static_cast<std::int64_t>(number);
    } else {
      return fail(where, "is " + describe(*value) + ", not a whole number");
    }
    if (out < least) {
      return fail(where, "is " + std::to_string(out) + "; it must be at least " +
                             std::to_string(least));
    }
    return true;
  }

  bool amounts(const json& object, const char* key, const std::string& path,
               std::vector<double>& out) {
    const json* value = field(object, key, path);
    if (value == nullptr) return false;
    const std::string where = join(path, key);
    if (!value->is_array()) return fail(where, "is " + describe(*value) + ", not a list");
    out.clear();
    for (std::size_t i = 0; i < value->size(); ++i) {
      double number = 0;
      if (!amount((*value)[i], where + "[" + std::to_string(i) + "]", number))
        return false;
      out.push_back(number);
    }
    return true;
  }

  bool texts(const json& object, const char* key, const std::string& path,
             std::vector<std::string>& out) {
    const json* value = field(object, key, path);
    if (value == nullptr) return false;
    const std::string where = join(path, key);
    if (!value->is_array()) return fail(where, "is " + describe(*value) + ", not a list");
    out.clear();
    for (std::size_t i = 0; i < value->size(); ++i) {
      const json& item = (*value)[i];
      if (!item.is_string()) {
        return fail(where + "[" + std::to_string(i) + "]",
                    "is " + describe(item) + ", not text");
      }
      out.push_back(item.get_ref<const std::string&>());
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
    std::string list;
    for (const char* allowed : choices)
      list += std::string(list.empty() ? "" : ", ") + allowed;
    return fail(join(path, key), "is \"" + out + "\", not one of " + list);
  }
};

bool read_test(Reader& in, const json& value, const std::string& path, RecordTest& test) {
  if (!in.object(&value, path)) return false;
  std::string group;
  if (!in.text(value, "name", path, test.name)) return false;
  if (test.name.empty()) return in.fail(path + ".name", "is empty");
  if (!in.choice(value, "group", path, {"integer", "float"}, group)) return false;
  test.is_float = group == "float";
  if (!in.boolean(value, "enabled", path, test.enabled) ||
      !in.boolean(value, "finished", path, test.finished) ||
      !in.amounts(value, "scores", path, test.scores) ||
      !in.amounts(value, "probe_rates", path, test.probe_rates) ||
      !in.boolean(value, "stable", path, test.stable)) {
    return false;
  }
  const json* validation = in.field(value, "validation", path);
  if (!in.object(validation, path + ".validation") ||
      !in.choice(*validation, "state", path + ".validation",
                 {"passed", "failed", "not_run"}, test.validation) ||
      !in.optional_text(*validation, "detail", path + ".validation",
                        test.validation_detail)) {
    return false;
  }
  // The figures of a test that did not finish may be null; a finished test
  // needs all of them, and enough scores to show their spread.
  const char* const keys[] = {"mean", "half_width", "baseline_rate", "index"};
  double* const targets[] = {&test.mean, &test.half_width, &test.baseline_rate,
                             &test.index};
  for (int i = 0; i < 4; ++i) {
    const json* figure = in.field(value, keys[i], path);
    if (figure == nullptr) return false;
    if (figure->is_null() && !test.finished) continue;
    if (!in.amount(*figure, join(path, keys[i]), *targets[i])) return false;
  }
  if (test.finished) {
    if (!test.enabled) return in.fail(path, "is finished but not enabled");
    if (test.scores.size() < 2) {
      return in.fail(path + ".scores", "holds " + std::to_string(test.scores.size()) +
                                           " score(s); a finished test has at least two");
    }
    if (test.baseline_rate <= 0) {
      return in.fail(path + ".baseline_rate", "is 0; it must be positive");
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

bool read_record(Reader& in, const json& root, Record& record) {
  const std::string top;
  const json* program = in.field(root, "quorvex", top);
  if (!in.object(program, "quorvex") ||
      !in.text(*program, "version", "quorvex", record.version) ||
      !in.optional_text(*program, "revision", "quorvex", record.revision)) {
    return false;
  }
  const json* build = in.field(root, "build", top);
  if (!in.object(build, "build") ||
      !in.text(*build, "compiler", "build", record.compiler) ||
      !in.text(*build, "compiler_version", "build", record.compiler_version) ||
      !in.text(*build, "build_type", "build", record.build_type) ||
      !in.text(*build, "flags", "build", record.flags) ||
      !in.text(*build, "architecture", "build", record.architecture) ||
      !in.texts(*build, "features", "build", record.features) ||
      !in.boolean(*build, "assertions", "build", record.assertions) ||
      !in.boolean(*build, "sanitizers", "build", record.sanitizers)) {
    return false;
  }
  const json* machine = in.field(root, "machine", top);
  if (!in.object(machine, "machine") ||
      !in.optional_text(*machine, "cpu_model", "machine", record.cpu_model) ||
      !in.count(*machine, "logical_cpus", "machine", 0, record.logical_cpus) ||
      !in.count(*machine, "memory_bytes", "machine", 0, record.memory_bytes) ||
      !in.text(*machine, "os", "machine", record.os) ||
      !in.optional_text(*machine, "governor", "machine", record.governor)) {
    return false;
  }
  const json* settings = in.field(root, "settings", top);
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
    if (!value.is_string()) {
      return in.fail("settings.keywords." + keyword,
                     "is " + describe(value) + ", not text");
    }
    record.keywords.push_back({keyword, value.get_ref<const std::string&>()});
  }
  const json* training = in.field(*settings, "training_set", "settings");
  const std::string training_path = "settings.training_set";
  if (!in.object(training, training_path) ||
      !in.text(*training, "source", training_path, record.training_source) ||
      !in.optional_text(*training, "path", training_path, record.training_path) ||
      !in.optional_text(*training, "sha256", training_path, record.training_sha256)) {
    return false;
  }
  if (!in.count(root, "copies", top, 1, record.copies) ||
      !in.texts(root, "warnings", top, record.warnings)) {
    return false;
  }
  const json* tests = in.field(root, "tests", top);
  if (tests == nullptr) return false;
  if (!tests->is_array())
    return in.fail("tests", "is " + describe(*tests) + ", not a list");
  if (tests->size() > most_tests) {
    return in.fail("tests", "holds " + std::to_string(tests->size()) +
                                " tests; a record has at most " +
                                std::to_string(most_tests));
  }
  record.tests.clear();
  for (std::size_t i = 0; i < tests->size(); ++i) {
    RecordTest test;
    const std::string path = "tests[" + std::to_string(i) + "]";
    if (!read_test(in, (*tests)[i], path, test)) return false;
    for (const RecordTest& earlier : record.tests) {
      if (earlier.name == test.name) {
        return in.fail(path + ".name", "\"" + test.name + "\" appears twice");
      }
    }
    record.tests.push_back(std::move(test));
  }
  const json* overall = in.field(root, "overall", top);
  if (!in.object(overall, "overall") ||
      !read_overall(in, *overall, "integer", "overall", record.integer_overall) ||
      !read_overall(in, *overall, "float", "overall", record.float_overall) ||
      !in.optional_text(root, "start_time", top, record.start_time) ||
      !in.choice(root, "status", top, {"complete", "aborted", "incomplete"},
                 record.status) ||
      !in.optional_text(root, "message", top, record.message)) {
    return false;
  }
  return true;
}

}  // namespace

bool record_parse(std::string_view text, Record& record, std::string& error) {
  const json root = json::parse(text.begin(), text.end(), nullptr, false);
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
  if (!in.count(root, "schema", "", std::numeric_limits<std::int64_t>::min(), schema)) {
    error = "is not a valid record: " + in.error;
    return false;
  }
  if (schema != record_schema_version) {
    error = "has record schema " + std::to_string(schema) +
            ", which is not supported; this quorvex-compare reads schema " +
            std::to_string(record_schema_version);
    return false;
  }
  if (!read_record(in, root, record)) {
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
