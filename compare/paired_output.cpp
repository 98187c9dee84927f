// The views of a paired comparison: check, table, notes, JSON record and
// page, all read from one PairedResult.
#include "compare/paired_output.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace {

// The format must consume exactly one double, since nothing checks it against the argument. Text
// past 63 characters is cut by snprintf and never overruns the buffer.
std::string number(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Three decimals: a 1% resolution needs the third to be seen.
std::string ratio_text(double ratio) { return number("%.3f", ratio); }

// From 100 up one decimal is kept, so 12345.67 gives "12345.7" where %.4g would switch to
// "1.235e+04". Below 100 four significant digits keep small means readable: 12.3456 gives "12.35"
// and 0.0123456 gives "0.01235".
std::string mean_text(double mean) {
  return number(mean >= 100.0 ? "%.1f" : "%.4g", mean);
}

// Puts a build into the shape compare_check takes, so a paired run goes through that check as two
// records. Fields not set here keep their defaults and are therefore equal on both sides; only
// path, version, revision and build settings can differ.
Record build_record(const PairedBuild& build) {
  Record record;
  record.path = build.path;
  record.label = build.path;
  record.provenance.version = build.version;
  record.provenance.revision = build.revision;
  record.provenance.build.compiler = build.compiler;
  record.provenance.build.build_type = build.build_type;
  record.provenance.build.flags = build.flags;
  // Both ran here, now: the machine and the run's state are the same.
  record.result.status = RunStatus::complete;
  return record;
}

// The interval points into the PairedResult the row was made from, so that result must outlive the
// row.
struct OverallRow {
  const char* name;
  bool is_float;
  const RatioInterval* interval;
};

// An index gets a row only when at least one test of its group is in the result, even if its
// interval is undefined. Table and chart both take their index rows from here, which keeps them in
// the same order.
std::vector<OverallRow> overall_rows(const PairedResult& result) {
  std::vector<OverallRow> rows;
  bool has_group[2] = {false, false};
  // The bool serves as the index: false marks slot 0, integer, and true marks slot 1,
  // floating-point.
  for (const PairedTest& test : result.tests) has_group[test.is_float] = true;
  if (has_group[0]) rows.push_back({"INTEGER INDEX", false, &result.integer_overall});
  if (has_group[1]) rows.push_back({"FLOATING-POINT INDEX", true, &result.float_overall});
  return rows;
}

const char* use_name(PairedScore::Use use) {
  switch (use) {
    case PairedScore::Use::warm_up: return "warm-up";
    case PairedScore::Use::counted: return "counted";
    case PairedScore::Use::repeated: return "repeated";
    case PairedScore::Use::unsteady: return "unsteady";
  }
  // Reached only by a value outside the enumerators. With no default case in the switch, a
  // compiler can still warn when a new Use is left without a name.
  return "counted";
}

// An undefined interval becomes JSON null, so its numbers can't be mistaken for a result.
nlohmann::json interval_json(const RatioInterval& interval) {
  if (!interval.defined) return nullptr;
  return {{"ratio", interval.ratio}, {"low", interval.low}, {"high", interval.high}};
}

nlohmann::json build_json(const PairedBuild& build) {
  // Made an object explicitly: a default json value is null, and a build without checks would then
  // be written as null instead of {}. If a test name came twice, the later hash would replace the
  // earlier one.
  nlohmann::json checks = nlohmann::json::object();
  for (const PairedBuild::Check& check : build.checks) checks[check.test] = check.hash;
  return {{"path", build.path},         {"version", build.version},
          {"revision", build.revision}, {"compiler", build.compiler},
          {"flags", build.flags},       {"build_type", build.build_type},
          {"work", build.work},         {"checks", checks}};
}

}  // namespace

Comparability paired_check(const PairedResult& result) {
  return compare_check(build_record(result.a), build_record(result.b), "A", "B");
}

TextTable paired_builds_table(const PairedResult& result) {
  TextTable table;
  table.header = {"BUILD", "EXECUTABLE", "QUORVEX", "BUILD TYPE, FLAGS"};
  // Sized from the header, so a column added there gets its flag too; the cells in each row still
  // have to be extended by hand.
  table.numeric.assign(table.header.size(), false);
  const PairedBuild* builds[] = {&result.a, &result.b};
  for (int side = 0; side < 2; ++side) {
    const PairedBuild& build = *builds[side];
    std::string program = build.version;
    if (!build.revision.empty()) program += " (" + build.revision + ")";
    table.rows.push_back({side == 0 ? "A" : "B", build.path, program,
                          build.compiler + ", " + build.build_type + ", " + build.flags});
  }
  return table;
}

TextTable paired_table(const PairedResult& result) {
  TextTable table;
  table.header = {"TEST", "A MEAN", "B MEAN",   "B/A",    "LOW",
                  "HIGH", "BLOCKS", "REPEATED", "VERDICT"};
  table.numeric = {false, true, true, true, true, true, true, true, false};
  // A test has three states. Without blocks, means, ratio and bounds are all dashes; with blocks
  // but no defined interval, means and ratio show and only LOW and HIGH are dashes; with a defined
  // interval all are filled.
  for (const PairedTest& test : result.tests) {
    const bool defined = test.interval.defined;
    const bool measured = !test.log_ratios.empty();
    table.rows.push_back({test.name, measured ? mean_text(test.mean_a) : "-",
                          measured ? mean_text(test.mean_b) : "-",
                          measured ? ratio_text(test.interval.ratio) : "-",
                          defined ? ratio_text(test.interval.low) : "-",
                          defined ? ratio_text(test.interval.high) : "-",
                          std::to_string(test.log_ratios.size()),
                          std::to_string(test.repeated),
                          compare_verdict_name(test.verdict)});
  }
  for (const OverallRow& row : overall_rows(result)) {
    const RatioInterval& interval = *row.interval;
    const bool defined = interval.defined;
    // An index has no means, so those cells are dashes, while the block, repeat and verdict cells
    // are left empty because they don't apply. Each row must still carry nine cells to line up
    // with the header.
    table.rows.push_back({row.name, "-", "-", defined ? ratio_text(interval.ratio) : "-",
                          defined ? ratio_text(interval.low) : "-",
                          defined ? ratio_text(interval.high) : "-", "", "", ""});
  }
  return table;
}

std::vector<PairRow> paired_chart_rows(const PairedResult& result) {
  std::vector<PairRow> rows;
  for (const PairedTest& test : result.tests) {
    PairRow row;
    row.name = test.name;
    row.value_a = test.mean_a;
    row.value_b = test.mean_b;
    row.interval = test.interval;
    row.verdict = test.verdict;
    rows.push_back(row);
  }
  // Index rows follow the tests, as in the table. Means and verdict keep their PairRow defaults,
  // and the overall flag tells these rows apart from tests.
  for (const OverallRow& overall : overall_rows(result)) {
    PairRow row;
    row.name = overall.name;
    row.overall = true;
    row.interval = *overall.interval;
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::string> paired_notes(const PairedResult& result) {
  std::vector<std::string> notes;
  // The rule is rebuilt from the result's resolution, so the levels and bounds quoted below come
  // from the rule's own values and not from fixed text.
  const PairedRule rule = paired_rule_make(result.resolution);
  // The wider level gets four decimals because two could round it to 1: an alpha of 0.004 gives
  // 0.9960, but "%.2f" would print 1.00.
  notes.push_back("A test's interval has level " + number("%.2f", 1.0 - paired_same_alpha) +
                  "; faster and slower need the wider interval of level " +
                  number("%.4f", 1.0 - rule.look_alpha) +
                  " (the decisions look at the blocks a few times) to exclude 1; "
                  "the indexes' are 95%.");
  // The lower bound is the reciprocal of the upper one, so swapping A and B leaves the range
  // unchanged. An upper bound of 1.01, for example, gives 0.990 to 1.010.
  notes.push_back("same: the interval lies within " +
                  ratio_text(1.0 / paired_same_upper(rule)) + " to " +
                  ratio_text(paired_same_upper(rule)) +
                  "; unresolved: the test's time ran out first.");
  notes.push_back(
      "REPEATED: blocks redone because a score was disturbed or one build's two "
      "scores in the block disagreed.");
  if (!result.stopped.empty()) {
    notes.push_back("Stopped early (" + result.stopped +
                    "): the tests above are what finished.");
  }
  return notes;
}

std::string paired_json(const PairedResult& result,
                        const std::vector<std::string>& command_files) {
  // An explicit array, so a run that finished no test writes [] and not null.
  nlohmann::json tests = nlohmann::json::array();
  for (const PairedTest& test : result.tests) {
    tests.push_back(
        {{"test", test.key},
         {"name", test.name},
         {"group", test.is_float ? "floating-point" : "integer"},
         {"count", test.count},
         {"sizes", test.sizes},
         {"mean_a", test.mean_a},
         {"mean_b", test.mean_b},
         {"ratio", test.log_ratios.empty() ? nlohmann::json(nullptr)
                                           : nlohmann::json(test.interval.ratio)},
         {"low", test.interval.defined ? nlohmann::json(test.interval.low) : nullptr},
         {"high", test.interval.defined ? nlohmann::json(test.interval.high) : nullptr},
         {"blocks", test.log_ratios.size()},
         {"repeated", test.repeated},
         {"unsteady", test.unsteady},
         {"verdict", compare_verdict_name(test.verdict)},
         {"seconds", test.seconds}});
  }
  nlohmann::json scores = nlohmann::json::array();
  // Scores of every use are written, warm-ups and repeats included; a reader must filter on "use"
  // to get the counted ones.
  for (const PairedScore& score : result.scores) {
    scores.push_back(
        {{"test", score.test},
         {"use", use_name(score.use)},
         {"block", score.block},
         {"position", score.position},
         {"build", score.is_b ? "B" : "A"},
         {"count", score.count},
         {"seconds", score.seconds},
         {"score", score.score},
         {"exact", score.exact > 0.0 ? nlohmann::json(score.exact) : nullptr},
         {"ticks", score.ticks},
         {"wall", score.wall},
         {"probe", score.has_probe ? nlohmann::json(score.probe) : nullptr},
         {"disturbance",
          score.has_disturbance ? nlohmann::json(score.disturbance) : nullptr},
         {"disturbed", score.disturbed}});
  }
  // Values that mark something as absent inside the program become null here, such as a negative
  // cpu for an unpinned run or an empty stopped text. nlohmann::json sorts object keys, so the
  // order written below is not the order in the output.
  nlohmann::json record = {
      {"kind", "quorvex-paired"},
      {"schema", paired_record_schema},
      {"settings",
       {{"resolution", result.resolution},
        {"max_seconds", result.max_seconds},
        {"score_seconds", result.score_seconds},
        {"cpu", result.cpu >= 0 ? nlohmann::json(result.cpu) : nullptr},
        {"keep_disturbed", result.keep_disturbed},
        {"command_files", command_files}}},
      {"builds", {{"A", build_json(result.a)}, {"B", build_json(result.b)}}},
      {"tests", tests},
      {"overall",
       {{"integer", interval_json(result.integer_overall)},
        {"floating-point", interval_json(result.float_overall)}}},
      {"stopped",
       result.stopped.empty() ? nlohmann::json(nullptr) : nlohmann::json(result.stopped)},
      {"scores", scores}};
  // Invalid UTF-8 from a worker's text is replaced, not a reason to fail.
  return record.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

HtmlPage paired_page(const PairedResult& result) {
  HtmlPage page;
  page.title =
      "Quorvex: " + result.b.path + " (B) against " + result.a.path + " (A), paired";
  page.records = paired_builds_table(result);
  page.checks.push_back({"B against A", paired_check(result)});
  page.table_heading = "B's speed over A's from interleaved blocks, with its interval";
  page.table = paired_table(result);
  page.notes = paired_notes(result);
  page.pair = paired_chart_rows(result);
  // Uses the same constant as the first note, so the chart's caption and the notes quote the same
  // level.
  page.pair_interval = "its interval (level " + number("%.2f", 1.0 - paired_same_alpha) +
                       " for a test, 95% for an index)";
  return page;
}
