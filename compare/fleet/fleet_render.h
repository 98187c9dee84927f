// Showing the fleet view: the terminal report, CSV and one HTML page with a
// strip chart per group; and the --fleet command over them.
#pragma once

#include <string>
#include <vector>

#include "compare/fleet/fleet.h"
#include "compare/common/render.h"

// The exit status when some records were skipped and the rest were shown.
inline constexpr int fleet_status_skipped = 3;

// Slow machines first, then each group with its size and figures, then the
// records skipped with their reasons.
std::string fleet_text(const FleetView& view);

// One row per machine per figure it has.
TextTable fleet_csv_table(const FleetView& view);

// One self-contained page: per group a strip chart, one dot per machine per
// figure at its ratio to the group's median, slow ones marked.
std::string fleet_html(const FleetView& view);

// The strip chart's horizontal scale: ratios from fleet_axis_low to
// fleet_axis_high, dots beyond drawn at the edge.
inline constexpr double fleet_axis_low = 0.6;
inline constexpr double fleet_axis_high = 1.4;
inline constexpr int fleet_plot_x = 170;
inline constexpr int fleet_plot_width = 400;
inline constexpr int fleet_row_height = 20;
inline constexpr const char* fleet_dot_colour = "#4477aa";
inline constexpr const char* fleet_slow_colour = "#cc3311";
inline constexpr const char* fleet_threshold_colour = "#ee7733";

// The x of `ratio` on the strip chart.
double fleet_chart_x(double ratio);

// One line per skipped record, each naming it with its reason, for
// standard error.
std::string fleet_skip_messages(const std::vector<FleetSkip>& skipped);

// Says on standard error that `option` (--fleet, --history) could read no
// record, after the skipped ones; returns 1.
int fleet_none_read(const std::vector<FleetSkip>& skipped, const char* option);

// quorvex-compare --fleet: reads `paths`, prints the view (CSV with `csv`),
// writes the page to `html` when it is not empty. Returns 0 when every
// record was read, fleet_status_skipped when some were skipped, 1 when none
// could be read or an output failed.
int fleet_command(const std::vector<std::string>& paths, bool csv,
                  const std::string& html);
