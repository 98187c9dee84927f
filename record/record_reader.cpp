// Reading a run record: JSON parsing without exceptions, then a check of
// every field against the rules of the published record schema
// (docs/record.schema.json), into the run record model.
#include "record/record_fields.h"
#include "record/run_record.h"

#include <sys/stat.h>

#include <csignal>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <limits>
#include <optional>
#include <nlohmann/json.hpp>

namespace {

using namespace record_fields;

// Records are a few kilobytes with ten tests and some forty settings;
// anything far larger is not one, and the limits keep every later step fast.
constexpr std::size_t largest_record_bytes = 16u << 20;
// A record nests five levels deep (the record, its tests, a test, its runs,
// a run's disturbance block); eight leaves room for new blocks. Deeper text
// is refused during the parse, before a value that deep is built: copying or
// walking such a value recurses once per level and can end the process.
constexpr int deepest_record_nesting = 8;
// Also caps the copies of a test and its probe rates, not only the settings.
constexpr std::size_t most_keywords = most_items;
// The cap on one run's tick count.
constexpr std::int64_t most_ticks = 1'000'000'000'000;  // 317 years of 1/100 s

// An object's keys in sorted order: checks go through them so, so that the
// first problem named does not depend on the order of the record's text.
std::vector<std::string> sorted_keys(const json& object) {
  // Copies the keys, so sorting leaves the object's own order alone for the later passes that need
  // it.
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  return keys;
}

bool read_sizes(Reader& in, const json& test, const std::string& path,
                const RecordTestShape& shape, bool enabled, std::vector<SizeValue>& out) {
  const json* sizes = in.field(test, "sizes", path);
  const std::string where = path + ".sizes";
  if (!in.object(sizes, where)) return false;
  // The first pass checks names and values in sorted order and stores nothing, so an unknown size
  // is reported before a missing one.
  for (const std::string& name : sorted_keys(*sizes)) {
    const json& value = *sizes->find(name);
    // A test with one size has nullptr as its second name, and comparing a std::string with a null
    // pointer is undefined, so that test must come first. For FOURIER only "coefficient_count"
    // passes.
    if (name != shape.sizes[0] && (shape.sizes[1] == nullptr || name != shape.sizes[1])) {
      return in.fail(where + "." + name, "is not a size of " + std::string(shape.name));
    }
    std::int64_t number = 0;
    if (!in.whole(value, where + "." + name, 0, std::numeric_limits<std::int64_t>::max(),
                  number)) {
      return false;
    }
  }
  // In the shape's order, which is the order the writer lists them in.
  out.clear();
  // The second pass goes by the shape, whose order may differ from the text's. A size may be
  // absent only when the test is disabled; one that is present is kept either way.
  for (const char* name : shape.sizes) {
    if (name == nullptr) continue;
    const auto found = sizes->find(name);
    if (found != sizes->end()) {
      std::int64_t number = 0;
      // The result is not tested because the first pass accepted this same value with the same
      // limits.
      in.whole(*found, where + "." + name, 0, std::numeric_limits<std::int64_t>::max(),
               number);
      out.push_back({name, number});
    } else if (enabled) {
      return in.fail(where + "." + name, "is missing");
    }
  }
  return true;
}

// Per-copy scores: null, or a list of at least two lists of rates.
// A test's time: an object for a test that ran, null for one that did not
// (a test that ran may still hold null while it runs).
bool read_time(Reader& in, const json& test, const std::string& path, bool enabled,
               TimeSplit& out) {
  const json* value = in.field(test, "time", path);
  if (value == nullptr) return false;
  // A fresh TimeSplit drops earlier figures, so null leaves the time marked as not present.
  out = TimeSplit{};
  if (value->is_null()) return true;
  const std::string where = join(path, "time");
  if (!enabled) return in.fail(where, "is not null, but the test did not run");
  if (!in.object(value, where)) return false;
  for (const RecordTimePart& part : record_time_parts) {
    // Each table row names a key and the TimeSplit member it fills through a member pointer, so a
    // new part needs only a new row in record_time_parts.
    if (!in.amount(*value, part.key, where, out.*part.seconds)) return false;
  }
  // Set only after every part was read, so a time marked present is complete.
  out.present = true;
  return true;
}

bool read_copy_scores(Reader& in, const json& test, const std::string& path,
                      bool enabled, std::size_t most_runs,
                      std::vector<std::vector<double>>& out) {
  const json* copies = in.field(test, "copy_scores", path);
  if (copies == nullptr) return false;
  const std::string where = path + ".copy_scores";
  out.clear();
  // Null is accepted for any test and leaves the list empty; a list is accepted only for an
  // enabled one.
  if (copies->is_null()) return true;
  if (!enabled) return in.fail(where, "is not null, but the test did not run");
  if (!copies->is_array()) {
    return in.fail(where, "is " + describe(*copies) + ", not a list or null");
  }
  // A list with a single copy is refused: the smallest one holds two.
  if (copies->size() < 2 || copies->size() > most_keywords) {
    return in.fail(where, "holds " + std::to_string(copies->size()) +
                              " copies, not 2 to " + std::to_string(most_keywords));
  }
  for (std::size_t c = 0; c < copies->size(); ++c) {
    const json& scores = (*copies)[c];
    if (!scores.is_array()) {
      return in.fail(item(where, c), "is " + describe(scores) + ", not a list");
    }
    // A copy may have fewer scores than the limit, even none, and the copies need not have equal
    // counts.
    if (scores.size() > most_runs) {
      return in.fail(item(where, c), "holds " + std::to_string(scores.size()) +
                                         " scores, not at most " + std::to_string(most_runs));
    }
    // The copy's list is added before its scores are read, so a copy without scores still keeps
    // its place and the index stays the copy's number.
    out.emplace_back();
    for (std::size_t i = 0; i < scores.size(); ++i) {
      double number = 0;
      if (!in.amount(scores[i], item(item(where, c), i), number)) return false;
      out.back().push_back(number);
    }
  }
  return true;
}

// Each kept score's run: the first run not yet taken with that score; -1
// for a kept score no run has.
void tie_kept_runs(const std::vector<double>& kept, ConfidenceSummary& summary) {
  // Marks runs already matched, so equal scores go to different runs: with scores 10, 12, 10 and
  // kept 10, 10, the first kept score ties to run 0 and the second to run 2.
  std::vector<bool> taken(summary.scores.size(), false);
  for (std::size_t k = 0; k < kept.size() && k < confidence_samples; ++k) {
    summary.kept_runs[k] = -1;
    for (std::size_t r = 0; r < summary.scores.size(); ++r) {
      // The comparison is exact. A kept score must have been parsed to the same double as the
      // run's score, and one that differs in its last digit stays at -1.
      if (taken[r] || summary.scores[r] != kept[k]) continue;
      taken[r] = true;
      summary.kept_runs[k] = static_cast<int>(r);
      break;
    }
  }
}

// An optional figure: null, or an amount.
bool optional_amount(Reader& in, const json& object, const char* key, const std::string& path,
                     std::optional<double>& out) {
  const json* value = in.field(object, key, path);
  if (value == nullptr) return false;
  // Cleared first, so null ends as no value and not as 0, a difference that figure() does not
  // keep.
  out.reset();
  if (value->is_null()) return true;
  double number = 0.0;
  if (!in.amount(*value, join(path, key), number)) return false;
  out = number;
  return true;
}

bool optional_whole(Reader& in, const json& object, const char* key, const std::string& path,
                    std::optional<std::int64_t>& out) {
  // -1 can stand for null because the least accepted count is 0; a -1 written in the record is
  // refused inside optional_count.
  std::int64_t number = -1;
  if (!in.optional_count(object, key, path, 0, -1, number)) return false;
  out.reset();
  if (number >= 0) out = number;
  return true;
}

// Schema 5: one figure or null per score (its on-CPU seconds or score).
bool read_optional_figures(Reader& in, const json& test_value, const char* key,
                           const std::string& path, std::size_t runs,
                           std::vector<std::optional<double>>& out) {
  // Looked up once before list(), so that a missing field returns here with its plain message.
  // Only a wrong type or size reaches the added "(one per score)" below.
  if (in.field(test_value, key, path) == nullptr) return false;
  // Using the same number as least and most demands exactly one entry per score, so index i means
  // the same run in both lists.
  const json* list = in.list(test_value, key, path, runs, runs);
  if (list == nullptr) {
    in.error += " (one per score)";
    return false;
  }
  out.clear();
  for (std::size_t i = 0; i < list->size(); ++i) {
    const json& figure = (*list)[i];
    // Adds an empty entry first; a null figure leaves it so and keeps the later entries in line
    // with their scores.
    out.emplace_back();
    if (figure.is_null()) continue;
    double number = 0.0;
    if (!in.amount(figure, item(path + "." + key, i), number)) return false;
    out.back() = number;
  }
  return true;
}

// Schema 3: one object per score saying what disturbed its run.
bool read_disturbance(Reader& in, const json& test_value, const std::string& path,
                      std::size_t runs, TestResult& test) {
  // Separates a missing field from one of the wrong size, as in read_optional_figures, so the
  // added words appear only where they help.
  if (in.field(test_value, "disturbance", path) == nullptr) return false;
  const json* list = in.list(test_value, "disturbance", path, runs, runs);
  if (list == nullptr) {
    in.error += " (one per score)";
    return false;
  }
  test.disturbance.clear();
  for (std::size_t i = 0; i < list->size(); ++i) {
    const json& value = (*list)[i];
    const std::string where = item(path + ".disturbance", i);
    RunDisturbance run;
    // The chain stops at the first field that fails, so the order written here decides which
    // problem of a run is named. Wall time and the disturbed flag are required values; the others
    // may be null but must be there.
    if (!in.object(&value, where) || !in.amount(value, "wall", where, run.wall) ||
        !optional_amount(in, value, "cpu", where, run.cpu) ||
        !optional_amount(in, value, "wait", where, run.wait) ||
        !optional_amount(in, value, "steal", where, run.steal) ||
        !optional_amount(in, value, "stopped", where, run.stopped) ||
        !optional_whole(in, value, "involuntary_switches", where, run.involuntary_switches) ||
        !optional_whole(in, value, "migrations", where, run.migrations) ||
        !optional_amount(in, value, "disturbance", where, run.disturbance) ||
        !in.boolean(value, "disturbed", where, run.disturbed)) {
      return false;
    }
    // The lower bound needs no test, since optional_amount has refused negative figures.
    if (run.disturbance && *run.disturbance > 1.0) {
      return in.fail(where + ".disturbance", "is above 1; it is a share of the wall time");
    }
    // A run can be marked as disturbed only on the strength of a figure. The reverse is allowed: a
    // figure with the flag false.
    if (run.disturbed && !run.disturbance) {
      return in.fail(where + ".disturbed", "is true, but the disturbance is null");
    }
    test.disturbance.push_back(run);
  }
  return true;
}

// Reads one test in an order in which later checks rely on earlier ones: the flags decide how many
// scores are allowed, and the number of scores then fixes the length of the ticks, disturbance and
// on-CPU lists. The caller passes a fresh TestResult, so fields that an older schema lacks keep
// their defaults.
bool read_test(Reader& in, const json& value, const std::string& path,
               const RecordTestShape& shape, int schema, TestResult& test) {
  if (!in.object(&value, path)) return false;
  ConfidenceSummary& summary = test.confidence;
  std::string group;
  if (!in.text(value, "name", path, test.name)) return false;
  // The test's place in the list already fixes its name, so a reordered or renamed test fails here
  // and is not matched with another row.
  if (test.name != shape.name) {
    return in.fail(path + ".name",
                   "is \"" + test.name + "\", not \"" + shape.name + "\"");
  }
  if (!in.choice(value, "group", path, {record_group_name(false), record_group_name(true)},
                 group)) {
    return false;
  }
  // The choice above admitted only the two group names, so anything but the float name means
  // integer.
  test.is_float = group == record_group_name(true);
  if (test.is_float != shape.is_float) {
    return in.fail(path + ".group", "is \"" + group + "\", not \"" +
                                        record_group_name(shape.is_float) + "\"");
  }
  if (!in.boolean(value, "enabled", path, test.enabled) ||
      !in.boolean(value, "finished", path, test.finished)) {
    return false;
  }
  // Refused early, because the checks below take finished to mean that the test ran.
  if (test.finished && !test.enabled) return in.fail(path, "is finished but not enabled");
  // A finished test ran at least five times; none runs more than ten.
  const std::size_t least_scores = test.finished ? 5 : 0;
  // Re-runs of disturbed runs (schema 3) add up to rerun_disturbed_max.
  const std::size_t most_runs =
      static_cast<std::size_t>(schema >= 3 ? confidence_most_runs : confidence_max_runs);
  // A disabled test may hold no scores: the range becomes 0 to 0 and only an empty list passes.
  const std::size_t most_scores = test.enabled ? most_runs : 0;
  if (!in.amounts(value, "scores", path, least_scores, most_scores, summary.scores)) {
    return false;
  }
  const json* kept = in.field(value, "kept", path);
  if (kept == nullptr) return false;
  // A finished test must have the list, and null is then refused by amounts(). For an unfinished
  // test null is the only accepted value.
  if (test.finished || !kept->is_null()) {
    if (!test.finished) return in.fail(path + ".kept", "is not null, but the test did not finish");
    std::vector<double> kept_scores;
    if (!in.amounts(value, "kept", path, 5, 5, kept_scores)) return false;
    // Needs summary.scores, which was filled above; the kept scores themselves are not stored,
    // only the runs they belong to.
    tie_kept_runs(kept_scores, summary);
  }
  // The figures of a test that did not finish are null; a finished test
  // has all of them.
  const bool open = !test.finished;
  // Null is let through where it may be right, and the two loops below then refuse numbers where
  // null is required. Both seconds fields are looser than the four statistics: a test that is
  // enabled but unfinished may hold a number or null there.
  if (!in.figure(value, "mean", path, open, summary.mean) ||
      !in.figure(value, "deviation", path, open, summary.deviation) ||
      !in.figure(value, "half_width", path, open, summary.half_width) ||
      !in.figure(value, "index", path, open, test.index) ||
      !in.figure(value, "timed_seconds", path, test.enabled ? open : true,
                 test.timed_seconds) ||
      !in.figure(value, "wall_seconds", path, test.enabled ? open : true,
                 test.wall_seconds)) {
    return false;
  }
  if (open) {
    for (const char* key : {"mean", "deviation", "half_width", "index"}) {
      // The find needs no end check, since figure() has already confirmed that the key exists. The
      // JSON is looked at again because null and 0 both became 0.0 in the model.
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
  // The run count is the number of scores in the model; the record's own
  // count is checked for its range only.
  std::int64_t run_count = 0;
  // A finished test needs a count from 5 up, an unfinished one may have 0, and a disabled one has
  // only 0 left, because most_scores is then 0.
  if (!in.count(value, "run_count", path, test.finished ? 5 : 0,
                static_cast<std::int64_t>(most_scores), run_count) ||
      !in.boolean(value, "settled", path, summary.settled) ||
      !in.boolean(value, "calibrated", path, test.calibrated_in_run)) {
    return false;
  }
  // Whether a result has settled can be said only of a finished test.
  if (summary.settled && !test.finished) {
    return in.fail(path + ".settled", "is true, but the test did not finish");
  }
  if (!read_sizes(in, value, path, shape, test.enabled, test.sizes) ||
      !in.amount(value, "baseline_rate", path, test.baseline_rate)) {
    return false;
  }
  // amount() has already refused negative numbers, so only 0 is left to catch here.
  if (test.baseline_rate <= 0) {
    return in.fail(path + ".baseline_rate", "is 0; it must be positive");
  }
  const json* validation = in.field(value, "validation", path);
  const std::string check = path + ".validation";
  const char* const passed = record_validation_name(ValidationState::passed);
  const char* const failed = record_validation_name(ValidationState::failed);
  const char* const not_run = record_validation_name(ValidationState::not_run);
  std::string state;
  OptionalText detail;
  // A failed state asks for a detail of at least one character. The state is read first in this
  // chain, so its value is known when that minimum is chosen.
  if (!in.object(validation, check) ||
      !in.choice(*validation, "state", check, {passed, failed, not_run}, state) ||
      !in.optional_text(*validation, "detail", check, detail, state == failed ? 1 : 0)) {
    return false;
  }
  test.validation = state == passed   ? ValidationState::passed
                    : state == failed ? ValidationState::failed
                                      : ValidationState::not_run;
  // Null and an empty detail both become an empty text in the model; only a failed validation
  // tells them apart, in the check below.
  test.validation_detail = detail.text;
  // The minimum length above applies to text alone, so null needs a test of its own.
  if (state == failed && !detail.present) {
    return in.fail(check + ".detail", "is null, but the validation failed");
  }
  // A disabled test cannot have passed or failed, so not_run is the only state left for it.
  if (!test.enabled && state != not_run) {
    return in.fail(check + ".state", "is \"" + state + "\", but the test did not run");
  }
  // A disabled test needs null for its copy scores but an empty list for its probe rates, whose
  // upper limit becomes 0.
  if (!read_copy_scores(in, value, path, test.enabled, most_runs, test.copy_scores) ||
      !in.amounts(value, "probe_rates", path, 0, test.enabled ? most_keywords : 0,
                  test.probe_rates) ||
      !in.boolean(value, "stable", path, test.stable)) {
    return false;
  }
  if (schema >= 2) {
    // Like the other per-score lists, a missing field is reported by itself before the size is
    // checked.
    if (in.field(value, "ticks", path) == nullptr) return false;
    const json* ticks =
        in.list(value, "ticks", path, summary.scores.size(), summary.scores.size());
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
  // An older record ends here, with disturbance and time as the fresh TestResult had them.
  if (schema < 3) return true;
  if (!read_disturbance(in, value, path, summary.scores.size(), test) ||
      !read_time(in, value, path, test.enabled, test.time)) {
    return false;
  }
  // Versions 3 and 4 are complete at this point; from 5 on both on-CPU lists are required, each as
  // long as the scores.
  return schema < 5 ||
         (read_optional_figures(in, value, "oncpu_seconds", path, summary.scores.size(),
                                test.oncpu_seconds) &&
          read_optional_figures(in, value, "oncpu_score", path, summary.scores.size(),
                                test.oncpu_scores));
}

bool read_overall(Reader& in, const json& overall, const char* key,
                  const std::string& path, GroupOverall& out) {
  const json* value = in.field(overall, key, path);
  if (value == nullptr) return false;
  // Null means that the run offers no overall for this group, and the fresh value leaves present
  // false.
  out = GroupOverall{};
  if (value->is_null()) return true;
  const std::string where = join(path, key);
  if (!in.object(value, where) || !in.amount(*value, "index", where, out.index) ||
      !in.amount(*value, "low", where, out.low) ||
      !in.amount(*value, "high", where, out.high)) {
    return false;
  }
  // Rounding in the writer may move the bounds by an ulp or so, not more.
  const double slack = 1e-9 * out.index;
  // The slack is relative to the index: for an index of 100 it is 1e-7, so a low bound of
  // 100.00000005 still passes and 100.001 does not. An index of 0 leaves no slack.
  if (out.low > out.index + slack || out.high < out.index - slack) {
    return in.fail(where, "has an interval [" + number_text(out.low) + ", " +
                              number_text(out.high) + "] that does not hold its index " +
                              number_text(out.index));
  }
  // Set last, so a refused interval is not marked as present.
  out.present = true;
  return true;
}

// Null (a record of a run that had not looked yet) leaves the source empty;
// "built-in" keeps that name, a file its path.
bool read_training_set(Reader& in, const json& settings, RunResult& result) {
  const json* training = in.field(settings, "training_set", "settings");
  const std::string path = "settings.training_set";
  if (training == nullptr) return false;
  // Both texts are emptied before the null test, so a record without a training set keeps nothing
  // from before.
  result.training_source.clear();
  result.training_sha256.clear();
  if (training->is_null()) return true;
  std::string source;
  OptionalText file_path;
  OptionalText sha256;
  if (!in.object(training, path) ||
      !in.choice(*training, "source", path, {"built-in", "file"}, source) ||
      !in.optional_text(*training, "path", path, file_path, 1) ||
      !in.formed_text(*training, "sha256", path, sha256_form, "64 lower-case hex digits",
                      sha256)) {
    return false;
  }
  const bool file = source == "file";
  // Path and hash must be there for a file and must be null for the built-in set. One comparison
  // covers both directions, and the message then says which one failed.
  if (file_path.present != file) {
    return in.fail(path + ".path", file ? "is null for a file" : "is not null");
  }
  if (sha256.present != file) {
    return in.fail(path + ".sha256", file ? "is null for a file" : "is not null");
  }
  // For the built-in set the source text itself is stored and the hash stays empty.
  result.training_source = file ? file_path.text : source;
  result.training_sha256 = sha256.text;
  return true;
}

// The settings that repeat the run: keyword to value text, each a line of
// a command file, in the record's order.
bool read_repeat(Reader& in, const json& settings, RunRecord& record) {
  const json* repeat = in.field(settings, "repeat", "settings");
  if (repeat == nullptr) return false;
  std::vector<SettingValue>& out = record.result.repeat;
  out.clear();
  // has_repeat tells null apart from an empty object, since both leave the list empty.
  record.has_repeat = false;
  if (repeat->is_null()) return true;
  if (!in.object(repeat, "settings.repeat")) return false;
  if (repeat->size() > most_keywords) {
    return in.fail("settings.repeat", "holds " + std::to_string(repeat->size()) +
                                          " settings; a record has at most " +
                                          std::to_string(most_keywords));
  }
  // Goes through the items in the record's order, unlike the checks over sorted_keys, because the
  // order of the lines is kept for the command file.
  for (const auto& [keyword, value] : repeat->items()) {
    const std::string where = "settings.repeat." + keyword;
    if (!keyword_form(keyword)) return in.fail(where, "is not a setting's name");
    if (!value.is_string()) return in.fail(where, "is " + describe(value) + ", not text");
    const std::string& text = value.get_ref<const std::string&>();
    // Each value becomes one line of a command file, so a line break inside it would start another
    // setting.
    if (!one_line(text)) return in.fail(where, "holds a control character");
    out.push_back({keyword, text});
  }
  record.has_repeat = true;
  return true;
}

// Schema 5: settings.changes_work holds true or false for every keyword of
// settings.keywords, as its writer knew them.
bool read_changes_work(Reader& in, const json& settings, const json& keywords,
                       std::vector<SettingValue>& out) {
  const json* changes = in.field(settings, "changes_work", "settings");
  if (!in.object(changes, "settings.changes_work")) return false;
  // Keys of an object are unique, so equal sizes together with finding every keyword in the loop
  // below prove that both objects name the same settings.
  if (changes->size() != keywords.size()) {
    return in.fail("settings.changes_work", "does not name the same settings as settings.keywords");
  }
  for (SettingValue& setting : out) {
    // Overwrites the answer that read_settings took from the fixed list, so from schema 5 on the
    // record's own answer counts.
    if (!in.boolean(*changes, setting.keyword.c_str(), "settings.changes_work",
                    setting.changes_work)) {
      return false;
    }
  }
  return true;
}

bool read_settings(Reader& in, const json& root, RunRecord& record) {
  const json* settings = in.field(root, "settings", "");
  if (!in.object(settings, "settings")) return false;
  const json* keywords = in.field(*settings, "keywords", "settings");
  if (!in.object(keywords, "settings.keywords")) return false;
  if (keywords->size() > most_keywords) {
    return in.fail("settings.keywords", "holds " + std::to_string(keywords->size()) +
                                            " settings; a record has at most " +
                                            std::to_string(most_keywords));
  }
  // Checks everything before anything is stored, so the loop below can take each value as text
  // without testing its type again.
  for (const std::string& keyword : sorted_keys(*keywords)) {
    const json& value = *keywords->find(keyword);
    const std::string where = "settings.keywords." + keyword;
    if (!keyword_form(keyword)) return in.fail(where, "is not a setting's name");
    if (!value.is_string()) return in.fail(where, "is " + describe(value) + ", not text");
  }
  // In the record's order, which is the order of the keyword rows.
  std::vector<SettingValue>& out = record.result.settings;
  out.clear();
  for (const auto& [keyword, value] : keywords->items()) {
    // The fixed list gives a first answer for every schema; older records have no other source for
    // it.
    out.push_back({keyword, value.get_ref<const std::string&>(),
                   record_setting_changes_work(keyword)});
  }
  if (record.schema >= 5 && !read_changes_work(in, *settings, *keywords, out)) return false;
  // Extra settings are allowed as long as their names are well formed; only the ones in this table
  // must be there.
  for (std::size_t k = 0; k < record_required_keyword_count; ++k) {
    const char* keyword = record_required_keywords[k];
    if (keywords->find(keyword) == keywords->end()) {
      return in.fail(std::string("settings.keywords.") + keyword, "is missing");
    }
  }
  if (!read_training_set(in, *settings, record.result)) return false;
  // Schema 1 has no repeat field, so the flag must be cleared here, where read_repeat is not
  // called.
  record.has_repeat = false;
  return record.schema < 2 || read_repeat(in, *settings, record);
}

// How the run ended: status, end time, message, exit status and (schema 2)
// the signal, which must agree with one another.
bool read_ending(Reader& in, const json& root, RunRecord& record) {
  RunResult& result = record.result;
  // Empty, because these fields stand at the top of the record and join() then names them by their
  // key alone.
  const std::string top;
  const bool two = record.schema >= 2;
  const char* const complete = record_status_name(RunStatus::complete);
  const char* const aborted = record_status_name(RunStatus::aborted);
  const char* const incomplete = record_status_name(RunStatus::incomplete);
  const char* const interrupted = record_status_name(RunStatus::interrupted);
  const std::initializer_list<const char*> one_statuses = {complete, aborted, incomplete};
  const std::initializer_list<const char*> two_statuses = {complete, aborted, incomplete,
                                                           interrupted};
  OptionalText start_time;
  OptionalText end_time;
  std::string status;
  OptionalText message;
  if (!in.formed_text(root, "start_time", top, timestamp_form, "a time like "
                      "2026-12-16T19:20:01+01:00", start_time) ||
      !in.formed_text(root, "end_time", top, timestamp_form, "a time like "
                      "2026-12-16T19:20:01+01:00", end_time) ||
      !in.choice(root, "status", top, two ? two_statuses : one_statuses, status) ||
      !in.optional_text(root, "message", top, message)) {
    return false;
  }
  // formed_text lets null through, which is right for the end time of a run still going on but not
  // for its start.
  if (!start_time.present) return in.fail("start_time", "is null, not a time");
  result.start_time = start_time.text;
  result.end_time = end_time.text;
  result.message = message.text;
  for (const RunStatus kind : {RunStatus::complete, RunStatus::aborted,
                               RunStatus::incomplete, RunStatus::interrupted}) {
    // One of the four names matches, since choice() has limited the text to them.
    if (status == record_status_name(kind)) result.status = kind;
  }
  const json* exit_status = in.field(root, "exit_status", top);
  if (exit_status == nullptr) return false;
  const bool has_exit_status = !exit_status->is_null();
  // -1 stands for null; it lies outside the accepted 0 to 255, so it cannot be mistaken for a real
  // exit status.
  result.exit_status = -1;
  // Schema 1 requires a number, so null is passed on to whole() there and refused with its
  // message; from schema 2 on null skips the reading.
  if (has_exit_status || !two) {
    std::int64_t number = 0;
    if (!in.whole(*exit_status, "exit_status", 0, 255, number)) return false;
    result.exit_status = static_cast<int>(number);
  }
  OptionalText signal;
  result.end_signal = 0;
  if (two && !in.optional_text(root, "signal", top, signal)) return false;

  const bool ended = status != incomplete;
  // An ended run needs an end time and an incomplete one must not have it. An interrupted run may
  // come with or without.
  if (ended != end_time.present && status != interrupted) {
    return in.fail("end_time", ended ? "is null, but the run ended (status " + status + ")"
                                     : "is set, but the run is incomplete");
  }
  // Null and an empty text are both refused, since an aborted run has to say why it ended.
  if (status == aborted && (!message.present || message.text.empty())) {
    return in.fail("message", "is empty, but the run was aborted");
  }
  // An interrupted run is left out of this rule, so its message is optional.
  if ((status == complete || status == incomplete) && message.present) {
    return in.fail("message", "is set, but the run is " + status);
  }
  if (status == aborted && result.exit_status == 0) {
    return in.fail("exit_status", "is 0, but the run was aborted");
  }
  // The remaining rules rest on the signal field and on a null exit status, neither of which
  // schema 1 has.
  if (!two) return true;
  // From schema 2 on the exit status is null exactly while the run is incomplete.
  if (has_exit_status != ended) {
    return in.fail("exit_status", ended ? "is null, but the run ended (status " + status + ")"
                                        : "is set, but the run is incomplete");
  }
  if (status != interrupted) {
    if (signal.present) {
      return in.fail("signal", "is \"" + signal.text + "\", but the run was not "
                                                       "interrupted");
    }
    return true;
  }
  // An interrupted run ends as the shell reports a signal: 128 + its number.
  const char* const sigint = record_signal_name(SIGINT);
  const char* const sigterm = record_signal_name(SIGTERM);
  // present is tested first because a null signal has an empty text, and the message then says
  // null and not an empty pair of quotes.
  if (!signal.present || (signal.text != sigint && signal.text != sigterm)) {
    return in.fail("signal", "is " + (signal.present ? "\"" + signal.text + "\""
                                                     : std::string("null")) +
                                 ", not SIGINT or SIGTERM for an interrupted run");
  }
  result.end_signal = signal.text == sigint ? SIGINT : SIGTERM;
  // SIGINT is 2 and gives 130, SIGTERM is 15 and gives 143; any other exit status contradicts the
  // signal named.
  const int expected = 128 + result.end_signal;
  if (result.exit_status != expected) {
    return in.fail("exit_status", "is " + std::to_string(result.exit_status) + ", not " +
                                      std::to_string(expected) + " for " + signal.text);
  }
  return true;
}

bool read_provenance(Reader& in, const json& root, int schema,
                     RecordProvenance& provenance) {
  const std::string top;
  // Version and revision are read from the program object, followed by the build and the machine.
  // The first part that fails ends the function, and the parts before it are already stored.
  const json* program = in.field(root, "quorvex", top);
  if (!in.object(program, "quorvex") ||
      !in.text(*program, "version", "quorvex", provenance.version)) {
    return false;
  }
  if (!version_form(provenance.version)) {
    return in.fail("quorvex.version",
                   "is \"" + provenance.version + "\", not a version like 2.0.0");
  }
  OptionalText revision;
  if (!in.formed_text(*program, "revision", "quorvex", revision_form,
                      "4 to 40 lower-case hex digits", revision)) {
    return false;
  }
  // Null becomes an empty revision.
  provenance.revision = revision.text;
  BuildInfo& build_info = provenance.build;
  const json* build = in.field(root, "build", top);
  // Compiler, its version and the architecture must not be empty, while build type and flags may
  // be. Features must be distinct, and the list may be empty.
  if (!in.object(build, "build") ||
      !in.text(*build, "compiler", "build", build_info.compiler, 1) ||
      !in.text(*build, "compiler_version", "build", build_info.compiler_version, 1) ||
      !in.text(*build, "build_type", "build", build_info.build_type) ||
      !in.text(*build, "flags", "build", build_info.flags) ||
      !in.text(*build, "architecture", "build", build_info.architecture, 1) ||
      !in.texts(*build, "features", "build", true, build_info.features) ||
      !in.boolean(*build, "assertions", "build", build_info.assertions) ||
      !in.boolean(*build, "sanitizers", "build", build_info.sanitizers)) {
    return false;
  }
  // A count the OS did not give is null, read as 0.
  MachineInfo& machine_info = provenance.machine;
  OptionalText cpu_model;
  OptionalText governor;
  OptionalText host;
  OptionalText id;
  const json* machine = in.field(root, "machine", top);
  // The two counts take 1 as their least value, so 0 in the model means that the record held null
  // and not that it held 0.
  if (!in.object(machine, "machine") ||
      !in.optional_text(*machine, "cpu_model", "machine", cpu_model, 1) ||
      !in.optional_count(*machine, "logical_cpus", "machine", 1, 0,
                         machine_info.logical_cpus) ||
      !in.optional_count(*machine, "memory_bytes", "machine", 1, 0,
                         machine_info.memory_bytes) ||
      !in.text(*machine, "os", "machine", machine_info.os) ||
      !in.optional_text(*machine, "governor", "machine", governor, 1)) {
    return false;
  }
  // Schema 4 names the host; older records do not.
  if (schema >= 4 && (!in.optional_text(*machine, "host", "machine", host, 1) ||
                      !in.optional_text(*machine, "machine_id", "machine", id, 1))) {
    return false;
  }
  // Emptied before the assignments below, so null in the record and a host field that an older
  // schema lacks both end as no value.
  machine_info.cpu_model.reset();
  machine_info.governor.reset();
  machine_info.host.reset();
  machine_info.machine_id.reset();
  if (cpu_model.present) machine_info.cpu_model = cpu_model.text;
  if (governor.present) machine_info.governor = governor.text;
  if (host.present) machine_info.host = host.text;
  if (id.present) machine_info.machine_id = id.text;
  return true;
}

bool read_record(Reader& in, const json& root, RunRecord& record) {
  RunResult& result = record.result;
  const std::string top;
  std::int64_t copies = 1;
  // The order sets which problem of a faulty record is named first: provenance, settings, copies
  // and warnings come before the tests, and the ending comes last.
  if (!read_provenance(in, root, record.schema, record.provenance) ||
      !read_settings(in, root, record) ||
      !in.count(root, "copies", top, 1, 1'000'000, copies) ||
      !in.texts(root, "warnings", top, false, result.warnings)) {
    return false;
  }
  // The count was limited to 1 to 1000000 above, so the conversion to int loses nothing.
  result.copies = static_cast<int>(copies);
  // Demands all ten tests, including disabled ones, which makes the index into record_test_shapes
  // below valid.
  const json* tests = in.list(root, "tests", top, record_test_count, record_test_count);
  if (tests == nullptr) return false;
  result.tests.clear();
  for (std::size_t i = 0; i < tests->size(); ++i) {
    // A new object for each test, so that no list or figure of the test before can remain in it.
    TestResult test;
    if (!read_test(in, (*tests)[i], item("tests", i), record_test_shapes[i],
                   record.schema, test)) {
      return false;
    }
    result.tests.push_back(std::move(test));
  }
  const json* overall = in.field(root, "overall", top);
  return in.object(overall, "overall") &&
         read_overall(in, *overall, "integer", "overall", result.integer_overall) &&
         read_overall(in, *overall, "float", "overall", result.float_overall) &&
         read_ending(in, root, record);
}

}  // namespace

bool record_parse(std::string_view text, RunRecord& record, std::string& error) {
  // The callback sees each object or array as it opens, with the number of
  // containers around it; once one is too deep, every later value is
  // discarded, so nothing deep is ever stored.
  bool too_deep = false;
  // The outermost object arrives with depth 0, so eight nested containers pass with depths 0 to 7
  // and the ninth, at depth 8, sets the flag. The flag is captured by reference because it is
  // needed after the parse as well.
  const auto limit_depth = [&too_deep](int depth, json::parse_event_t event, json&) {
    if ((event == json::parse_event_t::object_start ||
         event == json::parse_event_t::array_start) &&
        depth >= deepest_record_nesting)
      too_deep = true;
    return !too_deep;
  };
  // The last argument turns exceptions off, so a syntax error yields a discarded value that is
  // tested below.
  const json root = json::parse(text.begin(), text.end(), limit_depth, false);
  // Tested before is_discarded, since the callback's refusal can leave a discarded or cut-down
  // value too, and "is not JSON" would then be the wrong message.
  if (too_deep) {
    error = "is not a Quorvex record (its JSON nests deeper than " +
            std::to_string(deepest_record_nesting) + " levels; a record has 5)";
    return false;
  }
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
  // The limits span the whole int64 range on purpose: an unknown version such as 99 or -1 gets
  // past this check and receives the clearer message about supported schemas below.
  if (!in.count(root, "schema", "", std::numeric_limits<std::int64_t>::min(),
                std::numeric_limits<std::int64_t>::max(), schema)) {
    error = "is not a valid record: " + in.error;
    return false;
  }
  if (schema < record_schema_oldest || schema > record_schema_version) {
    error = "has record schema " + std::to_string(schema) +
            ", which is not supported; this quorvex-compare reads schemas " +
            std::to_string(record_schema_oldest) + " to " +
            std::to_string(record_schema_version);
    return false;
  }
  // Cleared only now, so text refused before this point leaves the caller's record as it was. A
  // failure further down leaves it partly filled, and its content counts only when the result is
  // true.
  record = RunRecord{};
  // The schema must be set before read_record, which chooses by it the fields to expect.
  record.schema = static_cast<int>(schema);
  if (!read_record(in, root, record)) {
    error = "is not a valid record: " + in.error;
    return false;
  }
  return true;
}

bool record_read_file(const std::string& path, RunRecord& record, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    // errno is read right after the failed open, before another library call can change it.
    error = path + ": cannot be opened: " + std::strerror(errno);
    return false;
  }
  // Hands the open file over; record_read_stream closes it on each of its ways out, so it must not
  // be closed again here.
  return record_read_stream(file, path, record, error);
}

bool record_read_stream(std::FILE* file, const std::string& path, RunRecord& record,
                        std::string& error) {
  // A regular file's size refuses junk before a byte of it is read; a pipe
  // or device is read up to the cap instead.
  struct stat status;
  // The size is trusted only for a regular file, because a pipe has no meaningful one. If fstat
  // fails, the limit in the read loop still holds.
  if (::fstat(::fileno(file), &status) == 0 && S_ISREG(status.st_mode) &&
      static_cast<std::uintmax_t>(status.st_size) > largest_record_bytes) {
    std::fclose(file);
    // 16 << 20 is 16777216 bytes, and shifting back by 20 gives the 16 shown in the message.
    error = path + ": is larger than " + std::to_string(largest_record_bytes >> 20) +
            " MiB, too large to be a record";
    return false;
  }
  std::string text;
  char buffer[65536];
  bool failed = false;
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
    text.append(buffer, got);
    // fread returns less than asked only at the end of the file or on an error, and ferror tells
    // the two apart. The part read so far is appended in both cases.
    if (got < sizeof buffer) {
      failed = std::ferror(file) != 0;
      break;
    }
    // Checked after each full buffer, so the text exceeds the limit by at most one buffer: 256
    // buffers of 65536 bytes make exactly 16 MiB, which is still allowed, and the next full one
    // ends the loop.
    if (text.size() > largest_record_bytes) break;
  }
  // Saved before fclose, which may set errno itself and so replace the reason for a failed read.
  const int read_errno = errno;
  std::fclose(file);
  if (failed) {
    error = path + ": cannot be read: " + std::strerror(read_errno);
    return false;
  }
  // Needed besides the size test at the top for pipes and devices, and for a file that grew while
  // it was read.
  if (text.size() > largest_record_bytes) {
    error = path + ": is larger than " + std::to_string(largest_record_bytes >> 20) +
            " MiB, too large to be a record";
    return false;
  }
  if (!record_parse(text, record, error)) {
    // record_parse knows nothing of files and words its errors to follow a name, so the path is
    // put in front here.
    error = path + ": " + error;
    return false;
  }
  return true;
}
