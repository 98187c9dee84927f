// Showing a comparison: tables as terminal text, CSV and HTML, and the
// chart of each test's index per record as inline SVG. Every number shown
// is formatted once, into a TextTable, and every output reads from it.
#pragma once

#include <string>
#include <vector>

#include "compare/common/compare.h"
#include "compare/common/record.h"

struct TextTable {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  std::vector<bool> numeric;  // per column: right-aligned numbers
};

// One line per record: what ran where. `names` are the record's names in
// the other tables ("A: label" or just the label).
TextTable render_records_table(const std::vector<const Record*>& records,
                               const std::vector<std::string>& names);

// The two-record table: one row per test, then the overall indexes.
TextTable render_pair_table(const std::vector<PairRow>& rows);

// The records-by-tests table: each cell a test's index; the first record is
// the baseline, and each overall index has a column of its ratio to it.
TextTable render_index_table(const std::vector<Record>& records, const IndexTable& index);

// Aligned columns for a terminal, each line indented by `indent`.
std::string render_text(const TextTable& table, const std::string& indent);

// RFC 4180 CSV: a header line, then one line per row.
std::string render_csv(const TextTable& table);

// Control characters from a record replaced by '?', so a record cannot
// steer the terminal.
std::string render_printable(const std::string& text);

// Text made safe inside HTML elements and attribute values.
std::string render_html_escape(const std::string& text);

// The chart: one panel per test, one horizontal bar per record that
// finished it, in user units of the SVG (1 unit = 1 CSS pixel at full size).
struct ChartBar {
  std::string label;
  int colour = 0;  // index into chart_colours
  double index = 0.0;
  double low = 0.0;   // index - half_width / baseline_rate, not below 0
  double high = 0.0;  // index + half_width / baseline_rate
  int y = 0;          // top of the bar
  double width = 0.0;
  double error_x0 = 0.0;  // ends of the error bar
  double error_x1 = 0.0;
};

struct ChartPanel {
  std::string test;
  int y = 0;  // top of the panel
  double axis_max = 1.0;
  double tick_step = 1.0;
  std::vector<ChartBar> bars;
};

struct Chart {
  std::vector<ChartPanel> panels;
  int height = 0;
};

inline constexpr int chart_width = 480;
inline constexpr int chart_plot_x = 130;      // x of index 0
inline constexpr int chart_plot_width = 280;  // units from index 0 to axis_max
inline constexpr int chart_bar_height = 12;
inline constexpr int chart_error_thickness = 2;
inline constexpr int chart_cap_height = 8;
inline constexpr int chart_colour_count = 8;
extern const char* const chart_colours[chart_colour_count];  // "#rrggbb"
inline constexpr const char* chart_error_colour = "#222222";

// Lays out the chart for `records` in the order given, with `labels`.
Chart chart_layout(const std::vector<const Record*>& records,
                   const std::vector<std::string>& labels);

std::string render_svg(const Chart& chart);

// The chart of two records: one row per table row, B/A as a dot with its
// interval as a bar, coloured by verdict, on a log axis with a line at 1.00.
struct RatioRow {
  std::string name;
  Verdict verdict = Verdict::undefined;
  bool defined = false;
  double ratio = 0.0, low = 0.0, high = 0.0;
  double x_ratio = 0.0, x_low = 0.0, x_high = 0.0;  // in SVG units
  bool low_clipped = false, high_clipped = false;   // the interval runs off the axis
  int y = 0;                                        // middle of the row
  // An overall index's row; one without a verdict is drawn in
  // index_colour, not in a verdict's.
  bool overall = false;
  std::string level = "95%";  // the interval's level, for its tooltip
};

struct RatioChart {
  std::vector<RatioRow> rows;
  double axis_low = 0.9, axis_high = 1.1;  // ratios at the plot's ends
  std::vector<double> ticks;               // ratios with a grid line, 1 among them
  int height = 0;
};

inline constexpr int ratio_plot_x = 170;      // x of axis_low
inline constexpr int ratio_plot_width = 250;  // units from axis_low to axis_high
inline constexpr int ratio_row_height = 22;
inline constexpr int ratio_top = 28;          // room for the tick labels
inline constexpr int ratio_bar_thickness = 4;
inline constexpr int ratio_dot_size = 8;
// By verdict, as Verdict is ordered: faster, slower, same, unstable,
// invalid, unresolved, n/a.
extern const char* const verdict_colours[7];  // "#rrggbb"
// An overall index without a verdict of its own (a paired run's).
inline constexpr const char* index_colour = "#00838f";

// `test_level` is a test row's interval level as its tooltip names it.
RatioChart ratio_chart_layout(const std::vector<PairRow>& rows,
                              const std::string& test_level = "95%");
std::string render_ratio_svg(const RatioChart& chart);

// Everything one page shows.
struct HtmlPage {
  std::string title;
  TextTable records;
  struct Check {
    std::string heading;
    Comparability check;
  };
  std::vector<Check> checks;
  std::string table_heading;
  TextTable table;
  std::vector<std::string> notes;  // lines under the table
  std::vector<PairRow> pair;       // two records: the rows the ratio chart shows
  // What the ratio chart's dots and bars are, for its caption, and the
  // level of a test's interval in the tooltips (an index's is 95%).
  std::string pair_dot = "B's mean over A's";
  std::string pair_interval = "its 95% interval";
  std::string pair_test_level = "95%";
  Chart chart;                     // more records: the index chart
};

// One self-contained page: inline CSS and SVG, nothing loaded from elsewhere.
std::string render_html(const HtmlPage& page);

// The table as HTML: its first column (and, when it holds the verdicts, its
// last) stays in view while the rest scrolls within the box around it
// (a <div class="scroll">, which the caller writes).
std::string render_html_table(const TextTable& table);

// The page every tool writes: the title as its heading over `body`, the
// shared style and `extra_style` (CSS rules, one a line) inline.
std::string render_page(const std::string& title, const std::string& body,
                        const std::string& extra_style = "");

// The comparability check as indented terminal lines.
std::string render_check_text(const std::string& heading, const Comparability& check);
