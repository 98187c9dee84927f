#include "compare/paired/paired_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "test_support.h"

namespace {

// An unresolved test whose blocks disagreed says how many blocks same would
// take and what time that is at its pace, or that only a quieter machine
// will do, or, when its estimate lies outside the band, no figure at all.
TEST(PairedNotes, UnresolvedTestSaysWhatSameWouldTake) {
  const double band = std::log(1.02);
  const struct {
    double centre, half_width;  // of the shown interval, in logs
    const char* says;
  } cases[] = {
      {0.0, 1.5 * band,
       "FOURIER unresolved: 10 blocks counted, 0 repeated; 0 of 40 scores disturbed "
       "(waiting for a CPU 0, steal 0, stopped 0). Its blocks disagreed too much for its "
       "time: at their spread an interval within 0.980 to 1.020 would take about 23 "
       "blocks, some 115 s at this test's pace; give the tests more time "
       "(--max-seconds=115) or rerun on a quieter machine."},
      {0.0, 4.5 * band,
       "time: at their spread an interval within 0.980 to 1.020 would take more blocks "
       "than the 96 a test runs; rerun on a quieter machine."},
      {1.5 * band, band,
       "Its blocks disagreed too much for its time: give the tests more time "
       "(--max-seconds) or rerun on a quieter machine."},
  };
  for (const auto& c : cases) {
    PairedResult result;
    PairedTest test;
    test.name = "FOURIER";
    test.scores = 40;
    test.log_ratios.assign(10, c.centre);
    test.interval = {true, std::exp(c.centre), std::exp(c.centre - c.half_width),
                     std::exp(c.centre + c.half_width)};
    test.verdict = Verdict::unresolved;
    test.same_blocks = paired_blocks_for_same(paired_rule_make(result.resolution),
                                              test.interval, 10);
    test.seconds = 50.0;
    result.tests.push_back(test);
    std::string note;
    for (const std::string& line : paired_notes(result)) {
      if (line.rfind("FOURIER unresolved", 0) == 0) note = line;
    }
    EXPECT_TRUE(test_support::ends_with(note, c.says)) << note;
  }
}

}  // namespace
