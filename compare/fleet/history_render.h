// Showing the history view: terminal text, CSV of the changes, JSON, and one
// HTML page with a chart per series; and the --history command over them.
#pragma once

#include <string>
#include <vector>

#include "compare/fleet/history.h"
#include "compare/common/render.h"

// Changes first, then outliers, then each machine's series in a line, then
// the records skipped with their reasons.
std::string history_text(const HistoryView& view);

// One row per change: machine, test, before, after, ratio, low, high, stable.
TextTable history_csv_table(const HistoryView& view);

// Everything the text shows, as one JSON document.
std::string history_json(const HistoryView& view);

// One self-contained page: per series its figures over time, each as a
// ratio to its first level, the levels between changes drawn as steps.
std::string history_html(const HistoryView& view);

// The chart's vertical scale: ratios from history_axis_low to
// history_axis_high, points beyond drawn at the edge.
inline constexpr double history_axis_low = 0.8;
inline constexpr double history_axis_high = 1.2;
inline constexpr int history_plot_x = 50;
inline constexpr int history_plot_y = 16;
inline constexpr int history_plot_width = 600;
inline constexpr int history_plot_height = 200;
inline constexpr const char* history_point_colour = "#bbbbbb";
inline constexpr const char* history_step_colour = "#cc3311";
inline constexpr const char* history_outlier_colour = "#ee7733";

// The y of `ratio` on a chart.
double history_chart_y(double ratio);

enum class HistoryFormat { text, csv, json };

// quorvex-compare --history: reads `paths`, prints the view in `format`,
// writes the page to `html` when it is not empty. Returns as the fleet
// view does: 0 when every record was read, fleet_status_skipped when some
// were skipped, 1 when none could be read or an output failed.
int history_command(const std::vector<std::string>& paths, HistoryFormat format,
                    const std::string& html);
