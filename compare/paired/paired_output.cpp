// The views of a paired comparison: check, table, notes, JSON record and
// page, all read from one PairedResult.
#include "compare/paired/paired_output.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace {

// Turns one PairedResult into tables, chart rows, notes, a JSON record and a page. paired_page
// gathers all the readable views, while paired_json reads the result directly and keeps
// full-precision numbers. The functions only read the result and share no state, so they can be
// called in any order once it is filled. A value that was not measured must not look like a
// number: tables show "-" or "n/a" for it and the record holds null. number, used for the
// formatted figures, cuts its text at 63 characters.
std::string number(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Three decimals: a 1% resolution needs the third to be seen.
std::string ratio_text(double ratio) { return number("%.3f", ratio); }

// An interval's level as a percentage: "99%", "99.60%".
std::string level_text(double level) {
  // A level computed as 1 minus a small alpha may miss a whole percentage by a rounding error, so
  // anything within 1e-9 of one prints without decimals: 0.99 gives "99%", 0.996 gives "99.60%".
  const double percent = 100.0 * level;
  return number(std::fabs(percent - std::round(percent)) < 1e-9 ? "%.0f%%" : "%.2f%%",
                percent);
}

std::string mean_text(double mean) {
  // Four significant digits suit small means, 12.3456 giving "12.35", but would turn 12345.6 into
  // "1.235e+04"; from 100 up one fixed decimal is used instead.
  return number(mean >= 100.0 ? "%.1f" : "%.4g", mean);
}

// A build's side of the comparability check: what its hello gave (the
// program, the whole build, the machine it saw), no work or runs.
CheckSide build_side(const PairedBuild& build, const std::string& name) {
  CheckSide side;
  side.name = name;
  side.version = build.version;
  side.revision = build.revision;
  side.build = build.build;
  side.machine = build.machine;
  return side;
}

// "12 of 40 scores disturbed (waiting 9, steal 0, stopped 1, on-CPU share
// too small 2)": why blocks of a test were redone.
std::string disturbance_text(const PairedTest& test) {
  // The total is the sum of the four causes, so it equals the number of disturbed scores only
  // while each score is counted under one cause.
  const int disturbed =
      test.disturbed_wait + test.disturbed_steal + test.disturbed_stopped + test.short_on_cpu;
  std::string text = std::to_string(disturbed) + " of " + std::to_string(test.scores) +
                     " scores disturbed (waiting for a CPU " +
                     std::to_string(test.disturbed_wait) + ", steal " +
                     std::to_string(test.disturbed_steal) + ", stopped " +
                     std::to_string(test.disturbed_stopped);
  // This cause is named only when it occurred, though the total includes it either way. The
  // percentage is the complement of the least share: a least share of 0.9 would print 10%.
  if (test.short_on_cpu > 0) {
    text += ", waiting for a CPU over " +
            number("%.0f", 100.0 * (1.0 - paired_least_cpu_share)) + "% of the wall time " +
            std::to_string(test.short_on_cpu);
  }
  return text + ")";
}

// A row for one group's index. `interval` points into the PairedResult and owns nothing, so the
// result must outlive the rows.
struct OverallRow {
  const char* name;
  bool is_float;
  const RatioInterval* interval;
};

std::vector<OverallRow> overall_rows(const PairedResult& result) {
  std::vector<OverallRow> rows;
  bool has_group[2] = {false, false};
  // The bool serves as the index, 0 for integer and 1 for floating-point. A group without tests
  // gets no row, while a group with tests but an undefined index still does.
  for (const PairedTest& test : result.tests) has_group[test.is_float] = true;
  if (has_group[0]) rows.push_back({"INTEGER INDEX", false, &result.integer_overall});
  if (has_group[1]) rows.push_back({"FLOATING-POINT INDEX", true, &result.float_overall});
  return rows;
}

// These words are written to the JSON record as each score's "use", so renaming one changes the
// record's format. The switch has no default, which lets a compiler warn when a new Use is not
// handled.
const char* use_name(PairedScore::Use use) {
  switch (use) {
    case PairedScore::Use::warm_up: return "warm-up";
    case PairedScore::Use::counted: return "counted";
    case PairedScore::Use::repeated: return "repeated";
    case PairedScore::Use::unsteady: return "unsteady";
  }
  // An enum can hold a value outside its enumerators, and running off the end of the function
  // would then be undefined behaviour.
  return "counted";
}

// An undefined interval becomes null as a whole, so a reader cannot take leftover ratio or bounds
// for a result.
nlohmann::json interval_json(const RatioInterval& interval) {
  if (!interval.defined) return nullptr;
  return {{"ratio", interval.ratio}, {"low", interval.low}, {"high", interval.high}};
}

nlohmann::json build_json(const PairedBuild& build) {
  // Created as an object so that a build without checks is written as {} and not null. Each test
  // is a key, so a test listed twice keeps its last hash.
  nlohmann::json checks = nlohmann::json::object();
  for (const PairedBuild::Check& check : build.checks) checks[check.test] = check.hash;
  const BuildInfo& info = build.build;
  // The library makes an object of a braced list when every element is a pair starting with a
  // string, and an array otherwise. An entry that breaks this form would silently change the shape
  // of the record.
  return {{"path", build.path},
          {"version", build.version},
          {"revision", build.revision},
          {"compiler", info.compiler},
          {"compiler_version", info.compiler_version},
          {"flags", info.flags},
          {"build_type", info.build_type},
          {"architecture", info.architecture},
          {"features", info.features},
          {"assertions", info.assertions},
          {"sanitizers", info.sanitizers},
          {"cpu_model", build.machine.cpu_model ? nlohmann::json(*build.machine.cpu_model)
                                                : nlohmann::json(nullptr)},
          {"logical_cpus", build.machine.logical_cpus},
          {"work", build.work},
          {"checks", checks}};
}

// A negative time marks a reading that was not available. Zero is a real reading and is kept, and
// NaN also becomes null because it fails the comparison.
nlohmann::json seconds_or_null(double seconds) {
  return seconds >= 0.0 ? nlohmann::json(seconds) : nlohmann::json(nullptr);
}

}  // namespace

Comparability paired_check(const PairedResult& result) {
  return compare_check_sides(build_side(result.a, "A"), build_side(result.b, "B"));
}

TextTable paired_builds_table(const PairedResult& result) {
  TextTable table;
  table.header = {"BUILD", "EXECUTABLE", "QUORVEX", "BUILD TYPE, FLAGS"};
  table.numeric.assign(table.header.size(), false);
  const PairedBuild* builds[] = {&result.a, &result.b};
  for (int side = 0; side < 2; ++side) {
    const PairedBuild& build = *builds[side];
    std::string program = build.version;
    // The revision is added only when known, so a build without one shows no empty parentheses.
    if (!build.revision.empty()) program += " (" + build.revision + ")";
    table.rows.push_back({side == 0 ? "A" : "B", build.path, program,
                          build.build.compiler + " " + build.build.compiler_version + ", " +
                              build.build.build_type + ", " + build.build.flags});
  }
  return table;
}

// One row per test, then the indexes. Three separate conditions guard the cells: the means need
// has_means, the ratio needs at least one counted block, and the bounds need a defined interval. A
// test can therefore show a ratio beside "-" for LOW and HIGH.
TextTable paired_table(const PairedResult& result) {
  TextTable table;
  // Nine columns: the numeric flags below and every row pushed must keep the same count and order,
  // which is why the index rows end in empty cells.
  table.header = {"TEST", "A MEAN", "B MEAN",   "B/A",    "LOW",
                  "HIGH", "BLOCKS", "REPEATED", "VERDICT"};
  table.numeric = {false, true, true, true, true, true, true, true, false};
  for (const PairedTest& test : result.tests) {
    const bool defined = test.interval.defined;
    const bool measured = !test.log_ratios.empty();
    table.rows.push_back({test.name, test.has_means ? mean_text(test.mean_a) : "-",
                          test.has_means ? mean_text(test.mean_b) : "-",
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
    // n/a: not every test of the group was compared (paired_fill_overall).
    table.rows.push_back({row.name, "-", "-", defined ? ratio_text(interval.ratio) : "n/a",
                          defined ? ratio_text(interval.low) : "n/a",
                          defined ? ratio_text(interval.high) : "n/a", "", "", ""});
  }
  return table;
}

// Follows the table's order, tests first and indexes after, but copies the raw values instead of
// placeholder text. Whoever draws the rows must look at has_a, has_b and the interval's defined
// flag before using the numbers.
std::vector<PairRow> paired_chart_rows(const PairedResult& result) {
  std::vector<PairRow> rows;
  for (const PairedTest& test : result.tests) {
    PairRow row;
    row.name = test.name;
    row.has_a = row.has_b = test.has_means;
    row.value_a = test.mean_a;
    row.value_b = test.mean_b;
    row.interval = test.interval;
    row.verdict = test.verdict;
    rows.push_back(row);
  }
  for (const OverallRow& overall : overall_rows(result)) {
    // An index row carries no means and no verdict; `overall` is what sets it apart from a test.
    PairRow row;
    row.name = overall.name;
    row.overall = true;
    row.interval = *overall.interval;
    rows.push_back(row);
  }
  return rows;
}

// The notes go from general to particular: how to read the table, what affected the whole run, one
// note for each unresolved test, and last an early stop. The figures come from the same constants
// and rule as the decisions, so the wording follows when those change.
std::vector<std::string> paired_notes(const PairedResult& result) {
  std::vector<std::string> notes;
  const PairedRule rule = paired_rule_make(result.resolution);
  // The band is symmetric as a ratio, its lower end being the reciprocal of the upper: an upper
  // end of 1.02 gives "0.980 to 1.020".
  const std::string band = ratio_text(1.0 / paired_same_upper(rule)) + " to " +
                           ratio_text(paired_same_upper(rule));
  notes.push_back("A test's interval is a " + level_text(1.0 - paired_same_alpha) +
                  " interval; faster and slower need the wider " +
                  level_text(1.0 - rule.look_alpha) +
                  " interval (the decisions look at the blocks a few times) to exclude 1; "
                  "an index's is a 95% interval, and an index is n/a unless every test "
                  "of its group was compared.");
  notes.push_back("same: the interval lies within " + band +
                  "; unresolved: the test's time ran out first.");
  notes.push_back(
      "REPEATED: blocks redone because a score was disturbed or one build's two "
      "scores in the block disagreed.");
  bool on_cpu = false;
  // One test judged by on-CPU time is enough for the note to appear, even when others were not.
  for (const PairedTest& test : result.tests) on_cpu |= test.on_cpu;
  if (on_cpu) {
    notes.push_back(
        "Scores were judged by their on-CPU time, which leaves out waiting for a CPU "
        "and stopped time; a score was redone only when steal took " +
        number("%.0f", 100.0 * paired_most_steal_share) +
        "% or more of its wall time or it waited for a CPU for over " +
        number("%.0f", 100.0 * (1.0 - paired_least_cpu_share)) + "% of it.");
  }
  if (!result.busy.empty()) notes.push_back("Busy: " + result.busy + ".");
  if (result.busy_seconds > 0.0) {
    notes.push_back("Busy: tests whose scores waited for a CPU in most of their blocks were "
                    "given " +
                    number("%.0f", result.busy_seconds) +
                    " s more in the second round (one more share each), as a busy "
                    "machine's scores need more blocks.");
  }
  if (result.cpu_shared) {
    notes.push_back("CPU " + std::to_string(result.cpu) +
                    " was held by another paired run at the start: the two runs may have "
                    "slowed each other down.");
  }
  // Why a test could not decide, and what the user can do.
  for (const PairedTest& test : result.tests) {
    // Only unresolved tests are explained; the advice below takes the first cause that fits, so
    // the order of the branches matters.
    if (test.verdict != Verdict::unresolved) continue;
    std::string why = test.name + " unresolved: " + std::to_string(test.log_ratios.size()) +
                      " blocks counted, " + std::to_string(test.repeated) + " repeated";
    if (test.unsteady > 0) {
      why += " (" + std::to_string(test.unsteady) + " for one build's two scores disagreeing)";
    }
    why += "; " + disturbance_text(test) + ". ";
    // Repeats beyond the unsteady ones came from disturbed scores: 5 repeated with 3 unsteady
    // leaves 2, so the machine is blamed, while 5 and 5 falls through to the causes below. This
    // comes first, since disturbance can also explain a low block count.
    if (test.repeated > 0 && test.repeated > test.unsteady) {
      why += "The machine was busy: rerun on a quieter machine, give the tests more time "
             "(--max-seconds), or count disturbed blocks (--keep-disturbed).";
    } else if (test.log_ratios.size() < static_cast<std::size_t>(paired_looks[0])) {
      // Below the first look no decision was ever tried, so the spread of the blocks says nothing
      // yet and only more or shorter scores can help.
      why += "Too few blocks for its time (the first look is at " +
             std::to_string(paired_looks[0]) +
             "): give the tests more time (--max-seconds) or shorter scores (--score-seconds).";
    } else {
      why += "Its blocks disagreed too much for its time";
      // How much time same would take at the spread seen, so that the user
      // can tell a test a longer share would settle from one only a quieter
      // machine will.
      const int counted = static_cast<int>(test.log_ratios.size());
      // The estimate of how many blocks "same" would need. In this branch `counted` is at least
      // paired_looks[0], which is what keeps the division below from dividing by zero.
      const int needed = test.same_blocks;
      if (needed > paired_max_blocks) {
        // Past the limit on blocks a longer share cannot settle the test, so --max-seconds is left
        // out of this advice.
        why += ": at their spread an interval within " + band +
               " would take more blocks than the " + std::to_string(paired_max_blocks) +
               " a test runs; rerun on a quieter machine.";
      } else if (needed > counted) {
        // Scales the time used by the blocks still needed: 60 s for 24 blocks with 50 needed gives
        // 60 * 50 / 24 = 125 s. It is rounded up so that the suggested --max-seconds does not fall
        // short of the estimate.
        const std::string seconds = number("%.0f", std::ceil(test.seconds * needed / counted));
        why += ": at their spread an interval within " + band + " would take about " +
               std::to_string(needed) + " blocks, some " + seconds +
               " s at this test's pace; give the tests more time (--max-seconds=" + seconds +
               ") or rerun on a quieter machine.";
      } else {
        // An estimate no larger than the blocks already counted gives no useful time to suggest,
        // so the advice names no figure.
        why += ": give the tests more time (--max-seconds) or rerun on a quieter machine.";
      }
    }
    notes.push_back(why);
  }
  if (!result.stopped.empty()) {
    notes.push_back("Stopped early (" + result.stopped +
                    "): the tests above are what finished.");
  }
  return notes;
}

// Builds the record from the result alone, apart from the command files, which the caller hands
// over. The settings written are thus those stored in the result, not a second reading of the
// options.
std::string paired_json(const PairedResult& result,
                        const std::vector<std::string>& command_files) {
  // An explicit array, so that a run without tests writes [] and not null; the scores below do the
  // same.
  nlohmann::json tests = nlohmann::json::array();
  for (const PairedTest& test : result.tests) {
    // The nulls follow the same conditions as the "-" cells of paired_table, so the record and the
    // table agree on what was measured.
    tests.push_back(
        {{"test", test.key},
         {"name", test.name},
         {"group", test.is_float ? "floating-point" : "integer"},
         {"count", test.count},
         {"sizes", test.sizes},
         {"mean_a", test.has_means ? nlohmann::json(test.mean_a) : nullptr},
         {"mean_b", test.has_means ? nlohmann::json(test.mean_b) : nullptr},
         {"on_cpu", test.on_cpu},
         {"ratio", test.log_ratios.empty() ? nlohmann::json(nullptr)
                                           : nlohmann::json(test.interval.ratio)},
         {"low", test.interval.defined ? nlohmann::json(test.interval.low) : nullptr},
         {"high", test.interval.defined ? nlohmann::json(test.interval.high) : nullptr},
         {"blocks", test.log_ratios.size()},
         {"repeated", test.repeated},
         {"unsteady", test.unsteady},
         {"waited", test.waited},
         {"disturbed",
          {{"scores", test.scores},
           {"wait", test.disturbed_wait},
           {"steal", test.disturbed_steal},
           {"stopped", test.disturbed_stopped},
           {"short_on_cpu", test.short_on_cpu}}},
         {"verdict", compare_verdict_name(test.verdict)},
         {"seconds", test.seconds}});
  }
  nlohmann::json scores = nlohmann::json::array();
  for (const PairedScore& score : result.scores) {
    // Every score held in the result is written, warm-ups and repeated ones included; a reader
    // must filter by "use" to get those behind the ratios. Absence is marked in three ways: exact,
    // cpu and oncpu by a value not above 0, probe and disturbance by their own flags, and the
    // waiting times by a negative value.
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
         {"cpu", score.cpu > 0.0 ? nlohmann::json(score.cpu) : nullptr},
         {"oncpu", score.oncpu > 0.0 ? nlohmann::json(score.oncpu) : nullptr},
         {"ticks", score.ticks},
         {"wall", score.wall},
         {"probe", score.has_probe ? nlohmann::json(score.probe) : nullptr},
         {"disturbance",
          score.has_disturbance ? nlohmann::json(score.disturbance) : nullptr},
         {"wait", seconds_or_null(score.wait)},
         {"steal", seconds_or_null(score.steal)},
         {"stopped", seconds_or_null(score.stopped)},
         {"disturbed", score.disturbed}});
  }
  // Readers can tell the format by "kind" and "schema". The library's default object sorts its
  // keys, so the order written here is not the order in the output.
  nlohmann::json record = {
      {"kind", "quorvex-paired"},
      {"schema", paired_record_schema},
      {"settings",
       {{"resolution", result.resolution},
        {"max_seconds", result.max_seconds},
        {"score_seconds", result.score_seconds},
        {"cpu", result.cpu >= 0 ? nlohmann::json(result.cpu) : nullptr},
        {"cpu_shared", result.cpu_shared},
        {"busy", result.busy.empty() ? nlohmann::json(nullptr) : nlohmann::json(result.busy)},
        {"busy_seconds", result.busy_seconds},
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

// The one place where the readable views are put together. The terminal output takes its tables,
// check and notes from this page too, so a change here shows there as well as in the HTML.
HtmlPage paired_page(const PairedResult& result) {
  HtmlPage page;
  page.title =
      "Quorvex: " + result.b.path + " (B) against " + result.a.path + " (A), paired";
  page.records = paired_builds_table(result);
  // Callers read checks[0] without testing for an empty list, so this entry must stay, and stay
  // first.
  page.checks.push_back({"B against A", paired_check(result)});
  page.table_heading = "B's speed over A's from interleaved blocks, with its interval";
  page.table = paired_table(result);
  page.notes = paired_notes(result);
  page.pair = paired_chart_rows(result);
  page.pair_dot =
      "the test's estimate of B/A (the Hodges-Lehmann estimate from its blocks' ratios, "
      "not the ratio of the means in the table)";
  // The same level that paired_notes states for a test's interval; both must keep using
  // paired_same_alpha or the chart and the notes would disagree.
  page.pair_test_level = level_text(1.0 - paired_same_alpha);
  page.pair_interval = "its interval (" + page.pair_test_level +
                       " for a test, 95% for an index)";
  return page;
}
