// Reading a run record: JSON parsing without exceptions, then a check of
// every field against the rules of the published record schema
// (docs/record.schema.json), so later code can trust the structs.
#include "compare/record.h"

#include "compare/record_fields.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

namespace {

using namespace record_fields;

// Records are a few kilobytes with ten tests and some forty settings;
// anything far larger is not one, and the limits keep every later step fast.
constexpr std::size_t largest_record_bytes = 16u << 20;
// The same cap also bounds the copies of a test, its probe rates and the keys noted from
// settings.repeat, so a change here moves all of those limits together.
constexpr std::size_t most_keywords = most_items;
constexpr std::int64_t most_ticks = 1'000'000'000'000;  // 317 years of 1/100 s

// The ten tests in run order, the group of each and the names of its sizes.
struct TestShape {
  const char* name;
  bool is_float;
  const char* sizes[2];  // nullptr when a test has one size
};

// The order is part of the check: read_record holds the record's test at index i against entry i,
// so moving an entry here makes records in the present order fail on their names.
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
// The tests list must have exactly this length, which is what lets read_record index test_shapes
// by a test's position with no bounds check of its own.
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

// Works in two passes: first every size present must be known and a whole number from 0 up, then
// an enabled test must have all of its sizes. A disabled test may leave sizes out, but may not
// hold a foreign or malformed one.
bool read_sizes(Reader& in, const json& test, const std::string& path,
                const TestShape& shape, bool enabled) {
  const json* sizes = in.field(test, "sizes", path);
  const std::string where = path + ".sizes";
  if (!in.object(sizes, where)) return false;
  for (const auto& [name, value] : sizes->items()) {
    // The nullptr test has to come before the second comparison, since comparing a std::string
    // with a null pointer is undefined. FOURIER, with one size, thus accepts coefficient_count and
    // refuses any other name.
    if (name != shape.sizes[0] && (shape.sizes[1] == nullptr || name != shape.sizes[1])) {
      return in.fail(where + "." + name, "is not a size of " + std::string(shape.name));
    }
    // The number is wanted only for the check of its form and range; sizes are not stored in the
    // record.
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
  // A JSON null is a value and is accepted for any test, enabled or not; the nullptr turned down
  // above means that there was no field to look at.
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
    // There is no lower limit here: a copy's list may be empty, while the list of copies itself
    // needs at least two entries.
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

// Reads one test in an order that matters: enabled and finished come first, because they set the
// limits for almost everything after them. When it returns false, `test` may be partly filled, so
// the caller drops it.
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
  // This leaves three states: disabled, enabled but unfinished, and finished. The code below
  // relies on finished implying enabled, for instance when it pairs a least of 5 scores with a
  // most that is 0 for a disabled test.
  if (test.finished && !test.enabled) return in.fail(path, "is finished but not enabled");
  // A finished test ran at least five times; none runs more than ten.
  const std::size_t least_scores = test.finished ? 5 : 0;
  // The limits by state are 0 to 0 scores for a disabled test, 0 to 10 for one that started but
  // did not finish, and 5 to 10 for a finished one.
  const std::size_t most_scores = test.enabled ? 10 : 0;
  if (!in.amounts(value, "scores", path, least_scores, most_scores, test.scores)) {
    return false;
  }
  const json* kept = in.field(value, "kept", path);
  if (kept == nullptr) return false;
  // A finished test enters even when kept is null, so that a list of exactly five is demanded of
  // it. An unfinished test enters only to be refused, because its kept must be null.
  if (test.finished || !kept->is_null()) {
    if (!test.finished) return in.fail(path + ".kept", "is not null, but the test did not finish");
    std::vector<double> kept_scores;
    if (!in.amounts(value, "kept", path, 5, 5, kept_scores)) return false;
  }
  // The figures of a test that did not finish are null; a finished test
  // has all of them.
  double unused = 0.0;
  // Passed to in.figure as leave to be null. It is only leave, not a demand: the loops below are
  // what insist on null where a number would make no sense.
  const bool open = !test.finished;
  if (!in.figure(value, "mean", path, open, test.mean) ||
      !in.figure(value, "deviation", path, open, unused) ||
      !in.figure(value, "half_width", path, open, test.half_width) ||
      !in.figure(value, "index", path, open, test.index) ||
      !in.figure(value, "timed_seconds", path, test.enabled ? open : true, unused) ||
      !in.figure(value, "wall_seconds", path, test.enabled ? open : true, unused)) {
    return false;
  }
  // These four must be null without a finish, but timed_seconds and wall_seconds are left out on
  // purpose: a test that was cut short may hold either a time or null there.
  if (open) {
    for (const char* key : {"mean", "deviation", "half_width", "index"}) {
      // Dereferencing the result of find without comparing it with end() relies on the in.figure
      // calls above having turned down a test that lacks one of these keys, so the loop has to
      // stay after them.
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
  // These three are checked for form and range, and settled against finished, but they are not
  // kept in the RecordTest.
  std::int64_t run_count = 0;
  bool settled = false;
  bool calibrated = false;
  if (!in.count(value, "run_count", path, test.finished ? 5 : 0, test.enabled ? 10 : 0,
                run_count) ||
      !in.boolean(value, "settled", path, settled) ||
      !in.boolean(value, "calibrated", path, calibrated)) {
    return false;
  }
  // The rule runs one way: a settled test must have finished, while a finished test that did not
  // settle is accepted.
  if (settled && !test.finished) {
    return in.fail(path + ".settled", "is true, but the test did not finish");
  }
  if (!read_sizes(in, value, path, shape, test.enabled) ||
      !in.amount(value, "baseline_rate", path, test.baseline_rate)) {
    return false;
  }
  // The other amounts of a test get no such extra check; for the baseline rate, zero is refused as
  // well.
  if (test.baseline_rate <= 0) {
    return in.fail(path + ".baseline_rate", "is 0; it must be positive");
  }
  const json* validation = in.field(value, "validation", path);
  const std::string check = path + ".validation";
  // The order of the chain counts: test.validation is filled by the choice before the last
  // argument of the detail call looks at it. A failed validation thereby asks for a detail of at
  // least one character.
  if (!in.object(validation, check) ||
      !in.choice(*validation, "state", check, {"passed", "failed", "not_run"},
                 test.validation) ||
      !in.optional_text(*validation, "detail", check, test.validation_detail,
                        test.validation == "failed" ? 1 : 0)) {
    return false;
  }
  // The minimum length above applies only to a text that is there; a null detail gets past it and
  // has to be caught here.
  if (test.validation == "failed" && !test.validation_detail.present) {
    return in.fail(check + ".detail", "is null, but the validation failed");
  }
  // Only the disabled test is tied to a state. An enabled one may be passed, failed or not_run.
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
    // Looked up separately first, so that a record without the field fails here and the addition
    // made to the message below is kept for a list that is there but unfit.
    if (in.field(value, "ticks", path) == nullptr) return false;
    // Least and most are both the number of scores, so ticks[i] belongs to scores[i]; with 7
    // scores the list must hold 7 counts. The scores must therefore have been read before this
    // point.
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

// A null overall is a valid answer: it returns true with a freshly reset `out` whose present flag
// is not set. Callers tell a missing index from a real one by that flag, not by the numbers.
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
  // The slack is relative to the index: at an index of 50 it is 0.00000005, so a low bound of
  // 50.00000004 passes and one of 50.0000001 is refused. At an index of 0 there is no slack at
  // all.
  if (out.low > out.index + slack || out.high < out.index - slack) {
    return in.fail(where, "has an interval [" + number_text(out.low) + ", " +
                              number_text(out.high) + "] that does not hold its index " +
                              number_text(out.index));
  }
  // Set only after the interval has passed, so an overall that was refused never counts as
  // present.
  out.present = true;
  return true;
}

bool read_training_set(Reader& in, const json& settings, Record& record) {
  const json* training = in.field(settings, "training_set", "settings");
  const std::string path = "settings.training_set";
  if (training == nullptr) return false;
  // Cleared before the null case returns, so that a Record used for an earlier load does not carry
  // its old path and hash into this one.
  record.training_path = OptionalText{};
  record.training_sha256 = OptionalText{};
  if (training->is_null()) {
    // This text is outside the two choices accepted below, so a source that was not recorded
    // cannot be confused with one the record states.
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
  // The check works in both directions: a file must have a path and a built-in set must not have
  // one. The hash below follows the same rule.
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
  // Null leaves has_repeat false, whereas an empty object passes through the loop and ends with
  // has_repeat true and no entries; the two cases stay distinguishable.
  if (repeat->is_null()) return true;
  if (!in.object(repeat, "settings.repeat")) return false;
  if (repeat->size() > most_keywords) {
    return in.fail("settings.repeat", "holds " + std::to_string(repeat->size()) +
                                          " settings; a record has at most " +
                                          std::to_string(most_keywords));
  }
  // Walks the noted keys instead of the JSON object, because the object would hand them out
  // sorted. The values still come from the object.
  for (const std::string& keyword : order) {
    bool seen = false;
    for (const RecordKeyword& entry : record.repeat) seen = seen || entry.keyword == keyword;
    const auto found = repeat->find(keyword);
    // A key written twice in the text was noted twice, but the object holds it once; it keeps its
    // first place in the order. A noted key that the object lacks is passed over.
    if (seen || found == repeat->end()) continue;
    const std::string where = "settings.repeat." + keyword;
    if (!keyword_form(keyword)) return in.fail(where, "is not a setting's name");
    if (!found->is_string()) return in.fail(where, "is " + describe(*found) + ", not text");
    const std::string& value = found->get_ref<const std::string&>();
    // A line break inside a value would turn one setting into two lines of a command file.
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
  // The JSON object iterates in key order, so record.keywords ends up sorted by name, whatever
  // order the text had.
  for (const auto& [keyword, value] : keywords->items()) {
    const std::string where = "settings.keywords." + keyword;
    if (!keyword_form(keyword)) return in.fail(where, "is not a setting's name");
    if (!value.is_string()) return in.fail(where, "is " + describe(value) + ", not text");
    record.keywords.push_back({keyword, value.get_ref<const std::string&>()});
  }
  // Only absence is an error here. Further settings with a well-formed name have already been
  // taken in above, so a record may list more than these.
  for (const char* keyword : required_keywords) {
    if (keywords->find(keyword) == keywords->end()) {
      return in.fail(std::string("settings.keywords.") + keyword, "is missing");
    }
  }
  if (!read_training_set(in, *settings, record)) return false;
  // For schema 1 the repeat field is never looked up, so its absence is no error there.
  return record.schema < 2 || read_repeat(in, *settings, order, record);
}

// How the run ended: status, end time, message, exit status and (schema 2)
// the signal, which must agree with one another.
bool read_ending(Reader& in, const json& root, Record& record) {
  const std::string top;
  const bool two = record.schema >= 2;
  // The two lists have names because a braced list cannot stand as an operand of the conditional
  // operator that picks between them below.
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
  // The reading above lets a null time through, which end_time needs for a run that has not ended;
  // a start time has to be there in any case.
  if (!record.start_time.present) return in.fail("start_time", "is null, not a time");
  const json* exit_status = in.field(root, "exit_status", top);
  if (exit_status == nullptr) return false;
  record.has_exit_status = !exit_status->is_null();
  // With schema 1 even a null goes on to the number check, so that schema requires an exit status
  // from 0 to 255. With schema 2 a null skips it, and whether null is allowed is decided further
  // down by the status.
  if (record.has_exit_status || !two) {
    std::int64_t status = 0;
    if (!in.whole(*exit_status, "exit_status", 0, 255, status)) return false;
    record.exit_status = static_cast<int>(status);
  }
  record.signal = OptionalText{};
  if (two && !in.optional_text(root, "signal", top, record.signal)) return false;

  const std::string& status = record.status;
  const bool ended = status != "incomplete";
  // For complete and aborted the end time must be set, and for incomplete it must be null. An
  // interrupted run may have it or not, hence the exception.
  if (ended != record.end_time.present && status != "interrupted") {
    return in.fail("end_time", ended ? "is null, but the run ended (status " + status + ")"
                                     : "is set, but the run is incomplete");
  }
  if (status == "aborted" && (!record.message.present || record.message.text.empty())) {
    return in.fail("message", "is empty, but the run was aborted");
  }
  // Together with the check above, a message is required for aborted, forbidden for complete and
  // incomplete, and optional for interrupted.
  if ((status == "complete" || status == "incomplete") && record.message.present) {
    return in.fail("message", "is set, but the run is " + status);
  }
  if (status == "aborted" && record.exit_status == 0) {
    return in.fail("exit_status", "is 0, but the run was aborted");
  }
  // The remaining rules need an exit status that can be null and a signal field, which are read
  // that way only from schema 2 on.
  if (!two) return true;
  // Here interrupted counts as ended without exception: it needs an exit status even when its end
  // time is null.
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
  // SIGINT is signal 2 and SIGTERM is 15, which gives 128 + 2 = 130 and 128 + 15 = 143.
  const int expected = record.signal.text == "SIGINT" ? 130 : 143;
  if (record.exit_status != expected) {
    return in.fail("exit_status", "is " + std::to_string(record.exit_status) + ", not " +
                                      std::to_string(expected) + " for " +
                                      record.signal.text);
  }
  return true;
}

// Checks the sections in a fixed order and stops at the first fault, so the error names the first
// one in this order, not in the text's. record.schema must be set beforehand, because the
// settings, the tests and the ending all branch on it.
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
  // Each test is built in a local and moved in only once it has passed, so record.tests never
  // holds a half-read one; after a failure it may still hold the tests before it.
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

// Goes from coarse to fine: JSON at all, an object, a schema field, a supported schema, then every
// field. The error text is worded to follow a file name, which record_load puts in front. On
// failure `record` may be partly overwritten and should not be used.
bool record_parse(std::string_view text, Record& record, std::string& error) {
  // The JSON object keeps its keys sorted; the order the record lists
  // settings.repeat in is taken while parsing. `path` holds the key of
  // each open object or list by depth.
  std::vector<std::string> order;
  std::vector<std::string> path;
  const json::parser_callback_t note_keys = [&](int depth, json::parse_event_t event,
                                                json& parsed) {
    if (event == json::parse_event_t::key && depth >= 1) {
      // Resizing to the depth drops the keys of objects already closed. In {"settings": {"repeat":
      // {"ALIGN": "8"}}} the keys arrive at depths 1, 2 and 3, so at ALIGN the path reads
      // settings, repeat, ALIGN and the key is noted.
      path.resize(static_cast<std::size_t>(depth));
      path.back() = parsed.is_string() ? parsed.get_ref<const std::string&>() : "";
      // The noted list stops growing at one entry past the cap, which bounds the repeated scans in
      // read_repeat as well as the memory used here.
      if (depth == 3 && path[0] == "settings" && path[1] == "repeat" &&
          order.size() <= most_keywords) {
        order.push_back(path[2]);
      }
    } else if (event == json::parse_event_t::array_start) {
      // A list is a level without a key. The marker fills that level, so the keys of an object
      // inside a list under settings see "[]" in second place and are not taken for members of
      // repeat.
      path.resize(static_cast<std::size_t>(depth) + 1);
      path.back() = "[]";
    }
    // Returning true keeps every value; the callback only watches. A discarded root therefore
    // means a syntax error and nothing else.
    return true;
  };
  // The final false turns exceptions off: bad input gives a discarded value, which is tested next.
  const json root = json::parse(text.begin(), text.end(), note_keys, false);
  if (root.is_discarded()) {
    error = "is not JSON";
    return false;
  }
  if (!root.is_object()) {
    error = "is not a Quorvex record (the JSON is " + describe(root) + ", not an object)";
    return false;
  }
  // Tested apart from the reading below so that some other JSON file is told that it is no record,
  // rather than that it is a faulty one.
  if (root.find("schema") == root.end()) {
    error = "is not a Quorvex record (it has no \"schema\" field)";
    return false;
  }
  Reader in;
  std::int64_t schema = 0;
  // The whole range of the type is allowed here on purpose, so that an unsupported number reaches
  // the next check and gets the message naming the schemas that can be read.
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
  // The range check above makes the narrowing harmless, and the assignment has to come before
  // read_record, which consults the schema.
  record.schema = static_cast<int>(schema);
  if (!read_record(in, root, order, record)) {
    error = "is not a valid record: " + in.error;
    return false;
  }
  return true;
}

// Reads the file in pieces up to the size limit, parses the text and sets path and label only when
// that succeeded. Each failure message begins with the path.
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
    // A short read means either the end of the file or an error, and only ferror tells them apart.
    if (got < sizeof buffer) {
      failed = std::ferror(file) != 0;
      break;
    }
    // Checked after appending, so the text overshoots the limit by at most one buffer. A file of
    // exactly 16 MiB fills 256 buffers, is not over the limit, and ends on an empty 257th read.
    if (text.size() > largest_record_bytes) break;
  }
  // Saved before fclose, which may change errno and so spoil the reason given below.
  const int read_errno = errno;
  std::fclose(file);
  if (failed) {
    error = path + ": cannot be read: " + std::strerror(read_errno);
    return false;
  }
  // Needed again after the loop, because a short last piece leaves it before the size check and
  // may be the one that crosses the limit.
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

// Turns "runs/base.json" into "base". A file named just ".json" keeps its name, since the suffix
// is cut only from something longer, and a path ending in a slash, which leaves no name, is
// returned whole.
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

// An unfinished test gives nullptr just like an unknown name, so callers get only tests with
// complete figures. The pointer refers into record.tests and is valid only while that vector is
// unchanged.
const RecordTest* record_find_test(const Record& record, const std::string& name) {
  for (const RecordTest& test : record.tests) {
    if (test.finished && test.name == name) return &test;
  }
  return nullptr;
}

// Gives -1 when there are no ticks, as in a schema 1 record or a test without scores. Since parsed
// counts are never negative, this cannot be mistaken for a real count of 0.
std::int64_t record_fewest_ticks(const RecordTest& test) {
  if (test.ticks.empty()) return -1;
  std::int64_t fewest = test.ticks.front();
  for (std::int64_t ticks : test.ticks) fewest = std::min(fewest, ticks);
  return fewest;
}
