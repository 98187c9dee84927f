// Comparing records: the interval arithmetic against hand-worked figures,
// verdicts, the comparability check on fixture pairs, and the order of many records.
#include "compare/common/compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "compare/compare_fixtures.h"

namespace {

// Matches a whole difference line by exact text and ignores its position, so a test can pin one
// line without fixing the order or number of the others. A reworded line counts as absent.
bool has_line(const Comparability& check, const std::string& line) {
  return std::find(check.differences.begin(), check.differences.end(), line) !=
         check.differences.end();
}

// The cases fix how the table is read between and beyond its rows. A fractional df takes the row
// below, so 4.9 gives the 2.776 of df 4, which errs towards a wider interval; 0.5 is held at the
// df 1 value, and 1e9 reaches the normal limit of 1.960.
TEST(CompareT975, MatchesStudentsTable) {
  const struct {
    double df;
    double t;
  } cases[] = {{1, 12.706}, {4, 2.776},   {4.9, 2.776}, {8, 2.306},   {30, 2.042},
               {60, 2.000}, {120, 1.980}, {1e9, 1.960}, {0.5, 12.706}};
  for (const auto& c : cases) EXPECT_NEAR(compare_t975(c.df), c.t, 0.0015) << c.df;
}

TEST(CompareScores, WorksOnLogarithmsWithWelchDegreesOfFreedom) {
  // Both runs have a relative variance of the mean of 4e-5, so
  // df = (8e-5)^2 / (2 (4e-5)^2 / 4) = 8, t = 2.306, and the log half-width
  // is 2.306 * sqrt(8e-5) = 0.0206251.
  const RatioInterval interval =
      compare_scores({100, 102, 98, 100, 100}, 100, {110, 112.2, 107.8, 110, 110}, 110);
  // How 4e-5 comes about for the first run: the squared deviations 4 + 4 over 4 give a variance of
  // 2, divided by five scores 0.4, and by 100 squared 4e-5. The second run is the first scaled by
  // 1.1, which leaves its relative variance the same.
  ASSERT_TRUE(interval.defined);
  EXPECT_DOUBLE_EQ(interval.ratio, 1.1);
  // The half-width is added and subtracted on the logarithm, so the bounds are the ratio times and
  // divided by the same factor: about 1.0775 and 1.1229, not equally far from 1.1.
  EXPECT_NEAR(interval.low, 1.1 * std::exp(-0.0206251), 1e-6);
  EXPECT_NEAR(interval.high, 1.1 * std::exp(0.0206251), 1e-6);
}

TEST(CompareScores, CentresOnTheReportedMeansAndHandlesDegenerateScores) {
  // The reported means (kept scores) set the ratio; the raw scores only the width.
  const RatioInterval centred = compare_scores({90, 100, 110}, 100, {90, 100, 110}, 200);
  // The second score list averages 100 but its reported mean is 200. A ratio of 2 therefore shows
  // that the centre comes from the mean argument; averaging the raw scores would give 1.
  EXPECT_DOUBLE_EQ(centred.ratio, 2.0);
  EXPECT_NEAR(centred.low * centred.high, 4.0, 1e-9);  // symmetric on logarithms
  const RatioInterval flat = compare_scores({5, 5, 5}, 5, {6, 6, 6}, 6);
  EXPECT_TRUE(flat.defined);
  // No spread and no tick counts leave a half-width of zero, so both bounds fall on 6 / 5 = 1.2
  // and the interval still counts as defined.
  EXPECT_DOUBLE_EQ(flat.low, 1.2);
  EXPECT_DOUBLE_EQ(flat.high, 1.2);
  // A mean of zero has no logarithm and gives no usable ratio. Both sides are tried, since a zero
  // in A would divide by zero while a zero in B would give a ratio of 0.
  EXPECT_FALSE(compare_scores({0, 0}, 0, {1, 2}, 1.5).defined);
  EXPECT_FALSE(compare_scores({1, 2}, 1.5, {0, 0}, 0).defined);
}

// Identical scores from two ticks each once gave [2.00, 2.00] and "faster":
// each mean is now uncertain by at least 1/ticks.
TEST(CompareScores, NeverNarrowerThanTheTicksResolve) {
  // Equal scores have no variance of their own, so the width measured below comes from the tick
  // counts alone.
  const std::vector<double> a{50, 50, 50, 50, 50};
  const std::vector<double> b{100, 100, 100, 100, 100};
  const struct {
    std::int64_t ticks_a, ticks_b;
    // For two ticks on both sides, sqrt(1/4 + 1/4) = 0.707 and times 2.306 this is 1.63, so the
    // ratio 2 gets bounds near 0.39 and 10.2. A count of -1 means unknown and adds nothing, while
    // 0 is treated as one tick, an uncertainty of 1, instead of dividing by zero.
    double log_half;  // t(8) * sqrt(1/ta^2 + 1/tb^2), or 0 without ticks
  } cases[] = {
      {-1, -1, 0.0},
      {2, 2, 2.306 * std::sqrt(0.5)},
      {500, -1, 2.776 / 500},  // one side known: df 4
      {0, 1000, 2.776 * std::sqrt(1.0 + 1e-6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ticks_a);
    // The tick counts are trailing arguments that the other tests leave out; the -1, -1 row
    // expects the same zero width that flat scores get without them.
    const RatioInterval interval = compare_scores(a, 50, b, 100, c.ticks_a, c.ticks_b);
    ASSERT_TRUE(interval.defined);
    EXPECT_DOUBLE_EQ(interval.ratio, 2.0);
    // Both bounds are checked, so a floor applied to one side alone would fail. The tolerance of
    // 2e-3 stays below the smallest non-zero half-width, 2.776 / 500 = 0.0056, which keeps that
    // row distinct from no floor at all.
    EXPECT_NEAR(std::log(interval.high / interval.ratio), c.log_half, 2e-3);
    EXPECT_NEAR(std::log(interval.ratio / interval.low), c.log_half, 2e-3);
  }
  // A wide spread stays wider than the tick floor.
  const RatioInterval spread =
      compare_scores({90, 110, 90, 110}, 100, {90, 110, 90, 110}, 100, 1000, 1000);
  // The scores' relative error of the mean is about 0.058 against 0.001 from 1000 ticks. Exact
  // equality with the call without ticks shows that the floor replaces a smaller error and is not
  // added to a larger one.
  const RatioInterval plain = compare_scores({90, 110, 90, 110}, 100, {90, 110, 90, 110}, 100);
  EXPECT_DOUBLE_EQ(spread.high, plain.high);
}

// invalid, then unstable, then unresolved, then the interval's verdict; a
// faster or slower within the host's speed change becomes unstable.
TEST(CompareRowVerdict, DoubtsComeBeforeTheInterval) {
  const RatioInterval faster{true, 1.11, 1.06, 1.17};
  const RatioInterval slower{true, 0.80, 0.75, 0.85};
  RowDoubts failed;
  // A doubt on one side is enough to decide the row, so the failure is set for B here and the
  // unsteadiness for A below.
  failed.failed_b = true;
  RowDoubts unsteady;
  unsteady.unsteady_a = true;
  RowDoubts few;
  // One tick under the floor on one side, with plenty on the other: the smaller count decides. The
  // pair of 100s further down shows that the floor itself is still accepted.
  few.fewest_ticks_a = 99;
  few.fewest_ticks_b = 500;
  RowDoubts enough;
  enough.fewest_ticks_a = 100;
  enough.fewest_ticks_b = 100;
  RowDoubts failed_and_few = failed;
  // Two doubts at once, so the expected invalid can only come from the order in which the doubts
  // are tested.
  failed_and_few.fewest_ticks_a = 2;
  const struct {
    const char* name;
    RatioInterval interval;
    RowDoubts doubts;
    // The host's speed in B over that in A, with 1.0 for no change. The size of the change counts
    // in either direction: a host at 1 / 1.11 makes a 1.11 test unstable, while a test at 0.80
    // goes beyond a host change of 1.11 (1 / 1.11 is 0.90) and stays slower.
    double host_speed;
    Verdict verdict;
  } cases[] = {
      {"clean", faster, {}, 1.0, Verdict::faster},
      {"failed validation", faster, failed, 1.0, Verdict::invalid},
      {"failed beats few ticks", faster, failed_and_few, 1.0, Verdict::invalid},
      {"unstable", faster, unsteady, 1.0, Verdict::unstable},
      {"99 ticks", faster, few, 1.0, Verdict::unresolved},
      {"100 ticks", faster, enough, 1.0, Verdict::faster},
      {"host as fast as the ratio", faster, {}, 1.11, Verdict::unstable},
      {"host faster, test slower", slower, {}, 1.11, Verdict::slower},
      {"host slower by as much", slower, {}, 0.80, Verdict::unstable},
      {"host slower, test faster by as much", faster, {}, 1 / 1.11, Verdict::unstable},
      {"beyond the host's change", faster, {}, 1.05, Verdict::faster},
      {"no interval", RatioInterval{}, {}, 1.0, Verdict::undefined},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_row_verdict(c.interval, c.doubts, c.host_speed), c.verdict) << c.name;
  }
  // The comparison uses two decimals, as the reader sees them. 1.113 becomes 1.11 and ties with
  // the host, which counts as within its change; 1.116 becomes 1.12 and lies beyond it.
  EXPECT_TRUE(compare_within_host_speed(1.113, 1.11));  // shown as 1.11
  EXPECT_FALSE(compare_within_host_speed(1.116, 1.11));
}

TEST(ComparePair, TicksInvalidAndHostSpeedGiveVerdictsAndNotes) {
  // These two records carry tick counts, which the tick verdicts need. The positions used below
  // follow the record's order of ten tests, with the integer index at 10 and the floating-point
  // index at 11.
  const Record base2 = compare_fixtures::load("base2.json");
  const Record short_run = compare_fixtures::load("short.json");
  std::vector<PairRow> rows = compare_pair(base2, short_run);
  ASSERT_EQ(rows[5].name, "ASSIGNMENT");
  // A ratio of 2.00 would be faster by far if two ticks in B did not put the score below the
  // floor. The ratio is still reported, and the bounds stay apart because the ticks set a least
  // width.
  EXPECT_EQ(rows[5].verdict, Verdict::unresolved);
  EXPECT_DOUBLE_EQ(rows[5].interval.ratio, 2.0);
  EXPECT_GT(rows[5].interval.high / rows[5].interval.low, 1.01);
  // The doubt belongs to its own row and to the index built from it; NUMERIC SORT in the same pair
  // keeps its ordinary verdict.
  EXPECT_EQ(rows[0].verdict, Verdict::same);
  EXPECT_EQ(rows[10].name, "INTEGER INDEX");
  // The integer index takes over the fewest ticks of the tests it covers, here ASSIGNMENT's 2 in
  // B, and with them the verdict.
  EXPECT_EQ(rows[10].verdict, Verdict::unresolved);
  // Rows that share a verdict are gathered in one note: their names with their own figures first,
  // then the reason once. The host speed of 1.0 adds no note. The text is compared whole, so a
  // change of wording has to be made here too.
  EXPECT_EQ(compare_pair_notes(rows, 1.0),
            (std::vector<std::string>{
                "unresolved: ASSIGNMENT (fewest ticks: 500 in A, 2 in B), INTEGER INDEX "
                "(fewest ticks: 500 in A, 2 in B): a score came from fewer than 100 clock "
                "ticks (1/100 s), the floor below which the clock alone moves a score by "
                "more than 1%, so no faster/slower verdict; run longer (MINSECONDS, "
                "GLOBALMINTICKS)."}));

  // FOURIER failed its validation in B, on a host that ran 11% faster.
  Record a = compare_fixtures::load("base.json");
  Record b = compare_fixtures::load("faster.json");
  // The failure is put in after loading because the fixture itself passes. FOURIER is test 4 and a
  // floating-point test, so the floating-point index in row 11 has to turn invalid with it.
  b.result.tests[4].validation = ValidationState::failed;
  b.result.tests[4].validation_detail = "checksum";
  rows = compare_pair(a, b, 1.31);
  EXPECT_EQ(rows[4].verdict, Verdict::invalid);
  EXPECT_EQ(rows[11].verdict, Verdict::invalid);  // the floating-point index
  EXPECT_EQ(rows[0].verdict, Verdict::unstable);  // 1.30, within the host's 1.31
  const std::vector<std::string> notes = compare_pair_notes(rows, 1.31);
  // Checked with ASSERT because both notes are indexed next. One note covers the invalid rows and
  // one the unstable rows, in that order.
  ASSERT_EQ(notes.size(), 2u);
  // rfind with position 0 finds the text at the start or not at all, so it serves as a starts-with
  // test and leaves the explanation after the names free to change.
  EXPECT_EQ(notes[0].rfind("invalid: FOURIER (in B), FLOATING-POINT INDEX (in B): ", 0), 0u)
      << notes[0];
  EXPECT_EQ(notes[1].rfind("unstable: NUMERIC SORT (B/A 1.30), ", 0), 0u) << notes[1];
  EXPECT_NE(notes[1].find("(stability probe B/A 1.31)"), std::string::npos);
}

TEST(ComparePair, AnOverallIndexOnlyOneRecordHasIsNotApplicable) {
  const Record base = compare_fixtures::load("base.json");
  Record partial = base;
  // A default GroupOverall is one that is not present, which stands for a record without the
  // index.
  partial.result.float_overall = GroupOverall{};
  const std::vector<PairRow> rows = compare_pair(base, partial);
  // The row is kept although B has nothing to show, so a table still has its line for the index;
  // has_a and has_b tell which side can be printed.
  ASSERT_EQ(rows.back().name, "FLOATING-POINT INDEX");
  EXPECT_TRUE(rows.back().has_a);
  EXPECT_FALSE(rows.back().has_b);
  EXPECT_FALSE(rows.back().interval.defined);
  EXPECT_EQ(rows.back().verdict, Verdict::undefined);
}

// The half-widths 0.03 and 0.04 are chosen for their round sum in quadrature: sqrt(0.0009 +
// 0.0016) = 0.05. Plain addition would give 0.07 and fail.
TEST(CompareOverall, AddsTheRecordsLogHalfWidthsInQuadrature) {
  const GroupOverall a{true, 100, 100 * std::exp(-0.03), 100 * std::exp(0.03)};
  const GroupOverall b{true, 120, 120 * std::exp(-0.04), 120 * std::exp(0.04)};
  const RatioInterval interval = compare_overall(a, b);
  ASSERT_TRUE(interval.defined);
  EXPECT_DOUBLE_EQ(interval.ratio, 1.2);
  EXPECT_NEAR(interval.low, 1.2 * std::exp(-0.05), 1e-12);
  EXPECT_NEAR(interval.high, 1.2 * std::exp(0.05), 1e-12);
  EXPECT_FALSE(compare_overall(a, GroupOverall{}).defined);
  // An index that is present but zero is refused as an absent one is, since a ratio on logarithms
  // needs positive values.
  EXPECT_FALSE(compare_overall(a, GroupOverall{true, 0, 0, 0}).defined);
  const RatioInterval open = compare_overall(a, GroupOverall{true, 50, 0, 60});
  // A lower bound of 0 lies infinitely far from its index on logarithms, so the combined interval
  // opens to 0 and infinity instead of becoming NaN.
  EXPECT_EQ(open.low, 0.0);
  EXPECT_TRUE(std::isinf(open.high));
}

// Faster or slower needs both an interval clear of 1.00 as shown and a ratio
// beyond the 5% the confidence rule resolves; unstable wins over both.
TEST(CompareVerdict, FromTheIntervalAndTheResolution) {
  // The 5% is a ratio in both directions, so the limit for slower is 1 / 1.05 = 0.9524. That is
  // why 0.952 is slower, while 0.96, which is 1 / 1.042, stays the same although its whole
  // interval lies below 1.
  const struct {
    double ratio, low, high;
    bool unstable;
    Verdict verdict;
  } cases[] = {
      {1.06, 1.02, 1.10, false, Verdict::faster},
      {1.05, 1.005, 1.09, false, Verdict::faster},
      {0.90, 0.85, 0.99, false, Verdict::slower},
      {0.952, 0.93, 0.995, false, Verdict::slower},
      {1.00, 0.99, 1.01, false, Verdict::same},
      {1.04, 1.02, 1.06, false, Verdict::same},    // clear of 1, within 5%
      {0.96, 0.93, 0.98, false, Verdict::same},    // clear of 1, within 5%
      {1.10, 1.001, 1.2, false, Verdict::same},    // 1.00 as shown
      {0.90, 0.80, 0.996, false, Verdict::same},   // 1.00 as shown
      {1.06, 1.02, 1.10, true, Verdict::unstable},
      {0.90, 0.85, 0.99, true, Verdict::unstable},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_verdict(RatioInterval{true, c.ratio, c.low, c.high}, c.unstable),
              c.verdict)
        << c.ratio << " " << c.low << " " << c.high;
  }
  // An undefined interval has no bounds to judge, so it gets its own verdict instead of passing as
  // same; its printed form is n/a.
  EXPECT_EQ(compare_verdict(RatioInterval{}, false), Verdict::undefined);
  EXPECT_STREQ(compare_verdict_name(Verdict::undefined), "n/a");
}

TEST(ComparePair, OneRowPerCommonTestThenTheOverallIndexes) {
  const Record base = compare_fixtures::load("base.json");
  const Record three = compare_fixtures::load("three_tests.json");
  const std::vector<PairRow> rows = compare_pair(base, three);
  // The length is asserted first because the checks below index into the rows. Tests that finished
  // in base alone get no row, while the two indexes get theirs in any case.
  ASSERT_EQ(rows.size(), 5u);  // three tests, and the indexes
  EXPECT_EQ(rows[2].name, "BITFIELD");
  // The row shows the reported mean, not an average taken again from the raw scores.
  EXPECT_DOUBLE_EQ(rows[2].value_a, base.result.tests[2].confidence.mean);
  EXPECT_DOUBLE_EQ(rows[2].value_b, three.result.tests[2].confidence.mean);
  EXPECT_EQ(rows[3].name, "INTEGER INDEX");
  EXPECT_TRUE(rows[3].overall);
  // The index value is still shown for B; what is withheld is the ratio, because the two indexes
  // are made from different sets of tests.
  EXPECT_DOUBLE_EQ(rows[3].value_b, three.result.integer_overall.index);
  // Its integer index covers three tests, base's seven: no ratio, no verdict.
  EXPECT_FALSE(rows[3].interval.defined);
  EXPECT_EQ(rows[3].verdict, Verdict::undefined);
  // B has no floating-point index: n/a, not compared.
  EXPECT_EQ(rows[4].name, "FLOATING-POINT INDEX");
  EXPECT_FALSE(rows[4].has_b);
  EXPECT_FALSE(rows[4].interval.defined);
}

TEST(ComparePair, VerdictsOnFixturePairs) {
  const Record base = compare_fixtures::load("base.json");
  // Joins the verdict names in row order with a space after each one, which is why the expected
  // strings end in a space. They hold twelve words: ten tests, then the integer and the
  // floating-point index.
  const auto verdicts = [&](const char* other) {
    std::string text;
    for (const PairRow& row : compare_pair(base, compare_fixtures::load(other))) {
      text += std::string(compare_verdict_name(row.verdict)) + " ";
    }
    return text;
  };
  // The same build again: noise only.
  EXPECT_EQ(verdicts("again.json"),
            "same same same same same same same same same same same same ");
  // A build at a third of the speed, and a machine 30% faster.
  EXPECT_EQ(
      verdicts("o0.json"),
      "slower slower slower slower slower slower slower slower slower slower slower "
      "slower ");
  // No host speed is passed here, so the 1.30 ratios count as faster; the same pair judged with a
  // host change of 1.31 turns unstable in the notes test above.
  EXPECT_EQ(
      verdicts("faster.json"),
      "faster faster faster faster faster faster faster faster faster faster faster "
      "faster ");
  // FOURIER unstable in B takes the floating-point index with it; IDEA's
  // failed validation the integer index.
  EXPECT_EQ(verdicts("size.json"),
            "same same same same unstable same invalid same same same invalid unstable ");
}

TEST(CompareProbeRate, IsTheMedianOfEveryTestsRates) {
  Record record;
  // A record without probe rates gives 0 instead of failing on an empty list, so 0 stands for no
  // rate known.
  EXPECT_EQ(compare_probe_rate(record), 0.0);
  record.result.tests.resize(2);
  record.result.tests[0].probe_rates = {5, 1, 9};
  record.result.tests[1].probe_rates = {7};
  // The rates of both tests are pooled before sorting: 1, 5, 7, 9 has the middle pair 5 and 7,
  // hence 6.
  EXPECT_EQ(compare_probe_rate(record), 6.0);
  record.result.tests[1].probe_rates = {7, 100};
  // The pool is now 1, 5, 7, 9, 100 and its middle is 7, so one extreme rate hardly moves the
  // result. A median taken per test and then averaged would give (5 + 53.5) / 2 = 29.25.
  EXPECT_EQ(compare_probe_rate(record), 7.0);
}

TEST(CompareCheck, FlagsWhatCanExplainAScoreDifference) {
  const Record base = compare_fixtures::load("base.json");
  struct Case {
    const char* other;
    // same_work covers more than settings: in o0.json it is false because assertions add checking
    // to one build. The host speed flag stays false for faster.json, whose probe ran on another
    // machine, and is true for slow_host.json, which shares base's machine.
    bool same_work, same_machine, validation_failed, host_speed_changed;
    std::vector<std::string> lines;  // among the differences
    const char* summary_start;
  };
  const Case cases[] = {
      {"again.json", true, true, false, false, {}, "Like for like: "},
      {"size.json",
       false,
       true,
       true,
       false,
       {"setting NUMARRAYSIZE: 8111 (A), 4000 (B)",
        "validation failed in B: IDEA (checksum 0x5a13c0de, expected 0x5a13c0df)",
        "warning in B: the CPU frequency governor is powersave, not performance",
        "speed unstable (stable=false) in B: FOURIER"},
       "Not like for like: the same program with two settings from the same build on the "
       "same machine; the work it was given differs and a workload failed its validation "
       "(see above), so a difference in scores may come from that."},
      {"o0.json",
       false,
       true,
       false,
       false,
       {"build type: \"Release\" (A), \"Debug\" (B)",
        "compiler flags: \"-O3 -DNDEBUG -ffp-contract=off\" (A), \"-O0 -g "
        "-ffp-contract=off\" (B)",
        "assertions: off (A), on (B)"},
       "Not like for like: the same program and work from two builds on the same machine; "
       "assertions or sanitizers add checking work in one build (see above), so a "
       "difference in scores may come from that."},
      // Another machine: its probe is faster too, which says nothing about the host.
      {"faster.json",
       true,
       false,
       false,
       false,
       {"logical CPUs: 2 (A), 4 (B)"},
       "Like for like apart from the machine"},
      {"slow_host.json", true, true, false, true, {}, "Like for like: "},
      {"three_tests.json",
       false,
       true,
       false,
       false,
       {"setting CUSTOMRUN: F (A), T (B)",
        "finished only in A: FP EMULATION, FOURIER, ASSIGNMENT, IDEA, HUFFMAN, NEURAL "
        "NET, "
        "LU DECOMPOSITION",
        "the integer indexes cover different tests, so they are not compared"},
       "Not like for like: the same program with two settings from the same build"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.other);
    const Comparability check =
        compare_check(base, compare_fixtures::load(c.other), "A", "B");
    EXPECT_EQ(check.same_work, c.same_work);
    EXPECT_EQ(check.same_machine, c.same_machine);
    EXPECT_EQ(check.validation_failed, c.validation_failed);
    EXPECT_EQ(check.host_speed_changed, c.host_speed_changed);
    // Without expected lines on the same machine the list must be empty. This also holds for
    // slow_host.json: a changed host speed is reported by its own flag and text, not among the
    // differences.
    if (c.lines.empty() && c.same_machine) {
      EXPECT_TRUE(check.differences.empty());
    }
    for (const std::string& line : c.lines) EXPECT_TRUE(has_line(check, line)) << line;
    // Compares the start alone, so a case may give the whole summary or just its verdict.
    EXPECT_EQ(check.summary.rfind(c.summary_start, 0), 0u) << check.summary;
  }
}

// The summary names what is compared; only the build differing (compiler,
// its version, flags, build type) is still like for like.
TEST(CompareCheck, SummaryNamesTheKindOfComparison) {
  const Record base = compare_fixtures::load("base.json");
  const Record other_machine = compare_fixtures::load("faster.json");
  // Takes the record by value and returns the changed copy, so the fixtures stay as loaded.
  // Assertions and sanitizers are left alone, because a change there makes the work differ and the
  // comparison no longer like for like.
  const auto rebuilt = [](Record record) {
    record.provenance.build.compiler_version = "13.1.0";
    record.provenance.build.flags = "-O2 -DNDEBUG -ffp-contract=off";
    record.provenance.build.build_type = "RelWithDebInfo";
    return record;
  };
  Record newer = base;
  newer.provenance.version = "2.1.0";
  const struct {
    const char* name;
    Record other;
    std::string summary;
  } cases[] = {
      {"build only", rebuilt(base),
       "Like for like apart from the build: the same program and work from two builds on "
       "the same machine."},
      {"build and machine", rebuilt(other_machine),
       "Not like for like: the same program and work from two builds on two machines; "
       "both the build and the machine differ (see above), so a difference in scores may "
       "come from that and not only from the machines."},
      {"program version", newer,
       "Not like for like: two versions of the program with the same work from the same "
       "build on the same machine; the program versions differ (see above), so a "
       "difference in scores may come from that."},
      {"machine only", other_machine,
       "Like for like apart from the machine: the same program, build and settings ran on "
       "different machines."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_check(base, c.other, "A", "B").summary, c.summary) << c.name;
  }
}

// Two workers' provenance, checked part by part as two records are: every
// build fact is named, and the work and runs, which a worker has none of,
// are not compared.
TEST(CompareCheck, ChecksProvenanceInPartsWithoutRecords) {
  const Record base = compare_fixtures::load("base.json");
  const CheckSide a = [&] {
    CheckSide side = compare_record_side(base, "A");
    // Without a record behind the side, the comparison is left with the build and the machine,
    // which is all that the rows below change.
    side.record = nullptr;
    return side;
  }();
  const struct {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*change)(CheckSide&);
    std::string line;  // "" for no differences
    // Assertions and sanitizers clear same_checks and leave same_build true; architecture and CPU
    // features do the opposite. A row that mixed up the two groups would fail.
    bool same_checks, same_build, same_machine;
  } cases[] = {
      {"nothing", [](CheckSide&) {}, "", true, true, true},
      {"assertions", [](CheckSide& b) { b.build.assertions = !b.build.assertions; },
       "assertions: off (A), on (B)", false, true, true},
      {"sanitizers", [](CheckSide& b) { b.build.sanitizers = true; },
       "sanitizers: off (A), on (B)", false, true, true},
      {"architecture", [](CheckSide& b) { b.build.architecture = "aarch64"; },
       "architecture: \"x86-64\" (A), \"aarch64\" (B)", true, false, true},
      {"features", [](CheckSide& b) { b.build.features.push_back("avx512f"); }, "", true,
       false, true},
      {"machine", [](CheckSide& b) { b.machine.logical_cpus += 2; }, "", true, true, false},
      // Shown for records only: a worker's hello does not carry them.
      {"memory", [](CheckSide& b) { b.machine.memory_bytes += 1; }, "", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each row, so one row's change cannot reach the next. The name has to be set
    // as well, since it labels the second value in the difference lines.
    CheckSide b = a;
    b.name = "B";
    c.change(b);
    const Comparability check = compare_check_sides(a, b);
    EXPECT_EQ(check.same_checks, c.same_checks);
    EXPECT_EQ(check.same_build, c.same_build);
    EXPECT_EQ(check.same_machine, c.same_machine);
    EXPECT_TRUE(check.same_settings);
    if (std::string(c.name) == "nothing" || std::string(c.name) == "memory") {
      EXPECT_TRUE(check.differences.empty());
      EXPECT_EQ(check.summary,
                "Like for like: the same program, build and settings on the same machine.");
    }
    // Rows with an empty line say nothing here about the list; that it is empty was asserted above
    // for the two rows where nothing may show.
    if (!c.line.empty()) {
      EXPECT_TRUE(has_line(check, c.line)) << check.differences.size();
    }
    if (!c.same_checks) {
      EXPECT_EQ(check.summary.rfind("Not like for like", 0), 0u);
    }
  }
}

TEST(CompareCheck, SaysWhenTheHostRanAtAnotherSpeed) {
  const Comparability check =
      compare_check(compare_fixtures::load("base.json"),
                    compare_fixtures::load("slow_host.json"), "A", "B");
  // The size of the change is worked out from the two typical rates: 649868 / 812255 = 0.80, B
  // over A like the score ratios it is meant to be read against.
  EXPECT_EQ(
      check.host_speed,
      "The host ran at different speeds: the stability probe's typical rate is "
      "812255/s in A and 649868/s in B (B/A 0.80), so score differences of that size "
      "come from the host, not from the runs.");
}

TEST(CompareCheck, IgnoresOutputOnlySettingsAndShowsMissingOnes) {
  const Record base = compare_fixtures::load("base.json");
  Record other = base;
  std::vector<SettingValue>& settings = other.result.settings;
  // Changes where the output goes and how much of it there is, in place, so the keywords stay and
  // their values alone differ.
  for (SettingValue& entry : settings) {
    if (entry.keyword == "OUTFILE" || entry.keyword == "ALLSTATS" ||
        entry.keyword == "JSONFILE") {
      entry.value = "changed";
    }
  }
  // Whether a setting changes the work comes from its keyword row.
  const auto setting = [](const char* keyword, const char* value) {
    return SettingValue{keyword, value, record_setting_changes_work(keyword)};
  };
  settings.push_back(setting("QUIET", "T"));
  // Has to come before the edits below, which do change the work. QUIET is set in one record alone
  // and still does not count, so a missing setting matters only if its keyword changes the work.
  EXPECT_TRUE(compare_check(base, other, "A", "B").differences.empty());
  settings.push_back(setting("COPIES", "2"));
  // erase needs an element to remove: ALIGN has to be in base.json, because passing end() would be
  // undefined behaviour.
  settings.erase(std::find_if(settings.begin(), settings.end(),
                              [](const SettingValue& entry) { return entry.keyword == "ALIGN"; }));
  other.result.training_source = "/data/NNET.DAT";
  other.result.training_sha256 = "ab12";
  const Comparability check = compare_check(base, other, "A", "B");
  EXPECT_FALSE(check.same_work);
  // A setting that one record lacks is shown as (not set) on that side, so the check has to look
  // from both sides: ALIGN is missing in B and COPIES in A.
  EXPECT_TRUE(has_line(check, "setting ALIGN: 8 (A), (not set) (B)"));
  EXPECT_TRUE(has_line(check, "setting COPIES: (not set) (A), 2 (B)"));
  // The training file is identified by its checksum, not by its path, so the path set above does
  // not appear in the line.
  EXPECT_TRUE(has_line(check, "training set: built-in (A), file sha256 ab12 (B)"));
}

TEST(CompareLabels, UniqueInTheOrderGiven) {
  const struct {
    // Two ways to tell equal names apart: files from different directories get the directory in
    // front, as in a/run and b/run, while the same path given again can differ by number alone.
    std::vector<std::string> paths;
    std::vector<std::string> labels;
  } cases[] = {
      {{"s.json", "s.json", "s.json"}, {"s", "s #2", "s #3"}},
      {{"a/run.json", "b/run.json", "c.json"}, {"a/run", "b/run", "c"}},
      // "s #2" is taken by a file of that name: the second s becomes s #3.
      {{"s.json", "s.json", "x/s #2.json"}, {"s", "s #3", "s #2"}},
  };
  for (const auto& c : cases) {
    std::vector<Record> records(c.paths.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      // The path is needed beside the label, since the directory part used to separate equal names
      // is no longer in the label.
      records[i].path = c.paths[i];
      records[i].label = record_label(c.paths[i]);
    }
    // Rewrites the labels in place and leaves the records in their order, so the labels can be
    // compared by position.
    compare_unique_labels(records);
    std::vector<std::string> labels;
    for (const Record& record : records) labels.push_back(record.label);
    EXPECT_EQ(labels, c.labels) << c.paths[0];
  }
}

TEST(CompareIndexTable, SortsByIntegerIndexWithRecordsWithoutOneLast) {
  std::vector<Record> records;
  // The order entries are positions in this input: 0 base, 1 o0, 2 faster, 3 slow_host and, added
  // last, 4 three_tests.
  for (const char* name : {"base.json", "o0.json", "faster.json", "slow_host.json"}) {
    records.push_back(compare_fixtures::load(name));
  }
  records[1].result.integer_overall.present = false;
  records.push_back(compare_fixtures::load("three_tests.json"));
  const IndexTable table = compare_index_table(records);
  // o0 without an index and three_tests with one over three tests only are
  // not ranked: they come last, in input order.
  EXPECT_EQ(table.order, (std::vector<std::size_t>{2, 0, 3, 1, 4}));
  // All ten tests are listed although three_tests finished three of them, and they stand in the
  // record's order.
  ASSERT_EQ(table.tests.size(), 10u);
  EXPECT_EQ(table.tests.front(), "NUMERIC SORT");
  EXPECT_EQ(table.tests.back(), "LU DECOMPOSITION");
}

}  // namespace
