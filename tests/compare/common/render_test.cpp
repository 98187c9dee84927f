// Rendering: table layout, CSV quoting, escaping of record text, the chart's
// geometry against the records' numbers, and a page that loads nothing.
#include "compare/common/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "compare/compare_fixtures.h"

namespace {

// Feeds the renderers hand-built tables and fixture records and compares what they print or lay
// out with exact expectations. The small table below pins the text and CSV forms byte for byte, so
// a change to its cells changes both tests. Fixture records go through the comparison functions
// first, and their results become tables, chart panels or a whole page. Tests load their records
// afresh and share no changing state, so a test may edit a record in place.
TextTable small_table() {
  TextTable table;
  table.header = {"TEST", "VALUE", "VERDICT"};
  table.numeric = {false, true, false};
  table.rows = {{"A, \"quoted\"", "1.50", "same"}, {"=SUM(A1)", "12345.00", "-"}};
  return table;
}

TEST(RenderText, AlignsTextLeftAndNumbersRight) {
  // The first column is 11 characters wide, set by A, "quoted", and the second 8, set by 12345.00,
  // with a gap of two. So 1.50 has 2 + 4 spaces before it. The last column gets no padding, so no
  // line ends in spaces.
  EXPECT_EQ(render_text(small_table(), "  "),
            "  TEST            VALUE  VERDICT\n"
            "  A, \"quoted\"      1.50  same\n"
            "  =SUM(A1)     12345.00  -\n");
}

TEST(RenderText, CountsCharactersNotBytesAndNeutralisesControls) {
  TextTable table;
  table.header = {"NAME", "N"};
  table.numeric = {false, true};
  // The first name is 5 bytes but 3 characters. The second prints as 8 characters, its escape byte
  // shown as one question mark, so the first is padded by 5. Counting bytes would pad it by 3 and
  // shift the number.
  table.rows = {{"\xc3\xa9t\xc3\xa9", "1"}, {"\x1b[31mred", "2"}};
  EXPECT_EQ(render_text(table, ""),
            "NAME      N\n"
            "\xc3\xa9t\xc3\xa9       1\n"
            "?[31mred  2\n");
}

// Host names in any script: the column after each starts at one terminal
// column, whatever the name's bytes, and a bidirectional control is shown
// escaped instead of reordering the line.
TEST(RenderText, PadsByDisplayWidthAndEscapesBidiControls) {
  // Some literals are split because a hex escape takes in every hex digit after it: without the
  // break, the d after \x81 would join the escape.
  const struct {
    const char* name;
    const char* shown;    // the cell as printed, before its padding
    std::size_t columns;  // the terminal columns it takes
  } cases[] = {
      {"node-01", "node-01", 7},
      {"\xe8\x8a\x82\xe7\x82\xb9-01", "\xe8\x8a\x82\xe7\x82\xb9-01", 7},  // two wide
      {"noe\xcc\x81" "d-01", "noe\xcc\x81" "d-01", 7},  // a combining accent
      {"no\xe2\x80\xae" "de-01", "no<U+202E>de-01", 15},
      {"\xe2\x81\xa6x\xe2\x81\xa9", "<U+2066>x<U+2069>", 17},
  };
  TextTable table;
  table.header = {"MACHINE", "N"};
  table.numeric = {false, true};
  for (const auto& c : cases) table.rows.push_back({c.name, "1"});
  // With no indent, a row starts with its cell, which the prefix check below relies on.
  const std::string text = render_text(table, "");
  std::istringstream lines(text);
  std::string line;
  // Drops the header, so that the lines and the cases advance together.
  std::getline(lines, line);
  for (const auto& c : cases) {
    std::getline(lines, line);
    EXPECT_EQ(line.rfind(c.shown, 0), 0u) << line;
    // Padded to the widest cell, 17 columns, then the gap and the number.
    const std::string after = line.substr(std::string(c.shown).size());
    // The printed name is cut off by its bytes, but the padding is counted in columns. The second
    // name is 9 bytes and 7 columns, so 17 - 7 + 2 = 12 spaces must follow it.
    EXPECT_EQ(after, std::string(17 - c.columns + 2, ' ') + "1") << c.shown;
  }
}

TEST(RenderCsv, QuotesAndKeepsFormulasAsText) {
  // A cell with a comma or a quote is wrapped in quotes and its inner quotes are doubled. A
  // leading = would make a spreadsheet evaluate the cell, so an apostrophe goes before it. Lines
  // end in CR LF.
  EXPECT_EQ(render_csv(small_table()),
            "TEST,VALUE,VERDICT\r\n"
            "\"A, \"\"quoted\"\"\",1.50,same\r\n"
            "'=SUM(A1),12345.00,-\r\n");
}

TEST(RenderEscape, MakesRecordTextInertInHtmlAndTerminals) {
  EXPECT_EQ(render_html_escape("<b a='1'>&\"x\"</b>"),
            "&lt;b a=&#39;1&#39;&gt;&amp;&quot;x&quot;&lt;/b&gt;");
  // The bytes c2 9b are one control character, U+009B, and give one question mark, while the two
  // bytes of the accented letter stay as they are.
  EXPECT_EQ(render_printable("a\nb\x7f"
                             "c\xc2\x9b"
                             "d\xc3\xa9"),
            "a?b?c?d\xc3\xa9");
}

TEST(RenderTables, PairAndFleetCells) {
  const Record base = compare_fixtures::load("base.json");
  const Record o0 = compare_fixtures::load("o0.json");
  const TextTable pair = render_pair_table(compare_pair(base, o0));
  // An assertion that stops the test, since rows[11] below would be out of bounds in a shorter
  // table.
  ASSERT_EQ(pair.rows.size(), 12u);
  EXPECT_EQ(pair.rows[0], (std::vector<std::string>{"NUMERIC SORT", "1734.76", "608.14",
                                                    "0.35", "0.35", "0.35", "slower"}));
  EXPECT_EQ(pair.rows[11][0], "FLOATING-POINT INDEX");

  // The first record is the baseline, so its own ratio is 1.00.
  std::vector<Record> records{base, o0, compare_fixtures::load("three_tests.json")};
  const TextTable fleet = render_index_table(records, compare_index_table(records));
  // Five columns come before the tests: the name, then the two indexes with a ratio after each.
  // Test columns start at 5, which puts FP EMULATION at 8.
  ASSERT_EQ(fleet.header.size(), 15u);
  EXPECT_EQ(fleet.rows[0][0], "base (baseline)");
  EXPECT_EQ(fleet.rows[0][2], "1.00");
  EXPECT_EQ(fleet.rows[0][5], "44.49");  // NUMERIC SORT index
  EXPECT_EQ(fleet.rows[1][0], "o0");
  EXPECT_EQ(fleet.rows[1][2], "0.35");
  EXPECT_EQ(fleet.rows[2][0], "three_tests");
  EXPECT_EQ(fleet.rows[2][1], "5.52");  // its index covers three tests only:
  EXPECT_EQ(fleet.rows[2][2], "-");     // no ratio to the baseline's
  EXPECT_EQ(fleet.rows[2][3], "n/a");   // no floating-point index
  EXPECT_EQ(fleet.rows[2][4], "-");
  EXPECT_EQ(fleet.rows[2][8], "-");  // FP EMULATION did not run
}

TEST(ChartLayout, BarsAndErrorBarsAreWhereTheNumbersSay) {
  const Record base = compare_fixtures::load("base.json");
  const Record wide = compare_fixtures::load("wide.json");
  const Record three = compare_fixtures::load("three_tests.json");
  const Chart chart = chart_layout({&base, &wide, &three}, {"base", "wide", "three"});
  ASSERT_EQ(chart.panels.size(), 10u);
  EXPECT_EQ(chart.panels[0].bars.size(), 3u);
  EXPECT_EQ(chart.panels[9].bars.size(), 2u);  // three_tests has no LU DECOMPOSITION
  // Carried across panels, so a panel must start below the last bar of the panel before it.
  int last_y = -1;
  for (const ChartPanel& panel : chart.panels) {
    SCOPED_TRACE(panel.test);
    EXPECT_GT(panel.y, last_y);
    const double scale = chart_plot_width / panel.axis_max;
    double top = 0.0;
    for (const ChartBar& bar : panel.bars) {
      EXPECT_GT(bar.y, last_y);
      last_y = bar.y;
      const Record& record = bar.label == "base"   ? base
                             : bar.label == "wide" ? wide
                                                   : three;
      const TestResult& test = *record_find_test(record, panel.test);
      // The half width is in the units of the score. Dividing by the baseline rate brings it to
      // the index scale: 2 over a rate of 40 is 0.05.
      const double half = test.confidence.half_width / test.baseline_rate;
      EXPECT_DOUBLE_EQ(bar.width, test.index * scale);
      EXPECT_DOUBLE_EQ(bar.error_x0, chart_plot_x + (test.index - half) * scale);
      EXPECT_DOUBLE_EQ(bar.error_x1, chart_plot_x + (test.index + half) * scale);
      EXPECT_LE(bar.error_x1, chart_plot_x + chart_plot_width + 1e-9);
      top = std::max(top, test.index + half);
    }
    // The axis ends within one tick above the highest interval end.
    EXPECT_LT(panel.axis_max - panel.tick_step, top);
    // With a highest interval end of 44.6 and a step of 20, an axis of 60 passes both checks. An
    // axis of 80 fails the one above, as 80 - 20 is not below 44.6.
    EXPECT_LE(panel.axis_max / panel.tick_step, 4.0 + 1e-9);
  }
  EXPECT_GT(chart.height, last_y);
}

TEST(ChartLayout, StaysFiniteOnExtremeIndexes) {
  Record record = compare_fixtures::load("base.json");
  std::vector<TestResult>& tests = record.result.tests;
  tests[0].index = 1e308;
  tests[0].confidence.half_width = 1e308;
  // 1e308 divided by 1e-300 overflows to infinity, so the error bar's end has to be limited before
  // it is drawn.
  tests[0].baseline_rate = 1e-300;
  // An index and interval of zero leave nothing to size the axis by; an axis of 0 would make the
  // scale a division by zero.
  tests[1].index = 0.0;
  tests[1].confidence.half_width = 0.0;
  const Chart chart = chart_layout({&record}, {"x"});
  for (int i = 0; i < 2; ++i) {
    const ChartPanel& panel = chart.panels[i];
    EXPECT_TRUE(std::isfinite(panel.axis_max) && panel.axis_max > 0) << i;
    EXPECT_TRUE(std::isfinite(panel.bars[0].width)) << i;
    EXPECT_TRUE(std::isfinite(panel.bars[0].error_x1)) << i;
  }
  EXPECT_EQ(render_svg(chart).find("nan"), std::string::npos);
}

TEST(RenderHtml, SelfContainedEscapedAndFromTheSameCells) {
  Record base = compare_fixtures::load("base.json");
  Record other = compare_fixtures::load("size.json");
  // Markup goes into a label, a machine field and a warning, so that text from different parts of
  // a record is tried.
  other.label = "<script>alert(1)</script>";
  other.provenance.machine.cpu_model = "</td><img src=x>";
  other.result.warnings.push_back("<iframe src=//example.com>");
  HtmlPage page;
  page.title = "B against A";
  page.records = render_records_table({&base, &other}, {"A", other.label});
  page.checks.push_back({"B against A", compare_check(base, other, "A", other.label)});
  page.table_heading = "table";
  page.table = render_pair_table(compare_pair(base, other));
  page.chart = chart_layout({&base, &other}, {"A", other.label});
  const std::string html = render_html(page);

  // Tags are sought with their opening <, which escaping turns into &lt;, so the text may still be
  // shown as long as it is not a live tag.
  for (const char* banned :
       {"<script", "<img", "<iframe", "<link", "href=", "url(", "@import", "https:"}) {
    EXPECT_EQ(html.find(banned), std::string::npos) << banned;
  }
  // Shows that the label was printed in escaped form and not just dropped.
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(html.find("<meta name=\"viewport\""), std::string::npos);
  EXPECT_NE(html.find("@media print"), std::string::npos);
  EXPECT_NE(html.find("viewBox=\"0 0 480 "), std::string::npos);
  // Every cell of the terminal table appears as a cell of the page.
  for (const auto& row : page.table.rows) {
    // The match runs from the > of the opening tag to </td>, so the whole cell must agree, while
    // the tag itself may carry attributes.
    for (const std::string& cell : row) {
      std::string shown = ">";  // built stepwise: GCC 12 warns wrongly on "x" + s + "y"
      shown += render_html_escape(cell);
      shown += "</td>";
      EXPECT_NE(html.find(shown), std::string::npos) << cell;
    }
  }
}

}  // namespace
