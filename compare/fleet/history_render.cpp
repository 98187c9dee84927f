// The history view as terminal text, CSV, JSON and an HTML page, and the
// --history command that reads the records and prints them.
#include "compare/fleet/history_render.h"
#include "compare/common/text.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "compare/common/output.h"
#include "compare/fleet/fleet_render.h"

namespace {

// Only a count of exactly 1 takes `one`, so zero reads "0 records". Both forms are passed in
// because some words do not change: history_text gives "series" twice.
std::string counted(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "2026-12-16T19:20:01+00:00" as "2026-12-16 19:20": the minute tells
// nightly records apart; the record's own offset is kept as written.
std::string when(const std::string& start_time) {
  // Sixteen characters are the ten of the date, the "T" and the five of "HH:MM". A shorter text,
  // even an empty one, comes back whole, since substr from 0 cannot throw.
  std::string text = start_time.substr(0, 16);
  // The size test has to come first: a text of ten characters or fewer has no index 10 to look at.
  // A text with something other than "T" there stays as it is.
  if (text.size() > 10 && text[10] == 'T') text[10] = ' ';
  return text;
}

// Each series' name for people: its machine, with the series' number when
// the machine has more than one.
std::vector<std::string> series_names(const HistoryView& view) {
  // The count must be complete before the first name is made; counting and naming in one pass
  // would leave a machine's first series without its number. The names come back in the order of
  // view.series, so callers index them with HistoryChange::series and HistoryOutlier::series.
  std::unordered_map<std::string, std::size_t> count;
  for (const HistorySeries& series : view.series) ++count[series.machine];
  std::vector<std::string> names;
  for (const HistorySeries& series : view.series) {
    names.push_back(count[series.machine] > 1
                        ? series.machine + " (series " + std::to_string(series.number) + ")"
                        : series.machine);
  }
  return names;
}

// The build and work a series holds, in one line.
std::string series_description(const HistorySeries& series) {
  // The first record speaks for the whole series, because a series holds one build and work only.
  // The text is returned raw: series_line passes it through render_printable, history_json takes
  // it as it is.
  const RecordProvenance& p = series.first.provenance;
  // An empty revision is dropped together with its space, so the version is followed directly by
  // the comma.
  return "quorvex " + p.version + (p.revision.empty() ? "" : " " + p.revision) + ", " +
         p.build.compiler + " " + p.build.compiler_version + " " + p.build.build_type +
         ", copies " + std::to_string(series.first.result.copies);
}

std::string interval_text(const RatioInterval& interval) {
  // With a single record on one side of a change there is no interval, and low and high must not
  // be printed as if they meant something.
  return interval.defined ? text_fixed(interval.low, 2) + " - " + text_fixed(interval.high, 2) : "-";
}

// One row per change, in the order of view.changes. The terminal text and the HTML page both use
// this table, so a new column shows up in both; history_csv_table builds its own. `names` must be
// the series_names of this same view.
TextTable change_table(const HistoryView& view, const std::vector<std::string>& names) {
  TextTable table;
  // The header, the numeric flags and each row below are matched by position, so a column is added
  // to or removed from all three together.
  table.header = {"Machine", "Figure", "Before", "After", "Ratio", "95% interval", "Stable"};
  table.numeric = {false, false, false, false, true, true, false};
  for (const HistoryChange& change : view.changes) {
    const HistorySeries& series = view.series[change.series];
    // Names are built from host names found in the records, hence render_printable. A ratio that
    // is not above zero stands for no usable ratio and shows as "-" instead of 0.00.
    table.rows.push_back({render_printable(names[change.series]),
                          fleet_column_name(change.column),
                          when(series.points[change.before].start_time),
                          when(series.points[change.after].start_time),
                          change.ratio.ratio > 0.0 ? text_fixed(change.ratio.ratio, 2) : "-",
                          interval_text(change.ratio), change.stable ? "yes" : "no"});
  }
  return table;
}

// The counterpart of change_table for single records: one time instead of two, and no interval,
// since one record against its neighbours' median has none. The text and the page share it too.
TextTable outlier_table(const HistoryView& view, const std::vector<std::string>& names) {
  TextTable table;
  table.header = {"Machine", "Figure", "Record", "Ratio to its neighbours", "Steady"};
  table.numeric = {false, false, false, true, false};
  for (const HistoryOutlier& outlier : view.outliers) {
    const HistoryPoint& point = view.series[outlier.series].points[outlier.point];
    table.rows.push_back({render_printable(names[outlier.series]),
                          fleet_column_name(outlier.column),
                          when(point.start_time),
                          text_fixed(outlier.ratio, 2), outlier.steady ? "yes" : "no"});
  }
  return table;
}

// The one-line summary that the text and the page both show for a series. The series must hold at
// least one record, because its first and last are read without a check. Names and build text are
// made printable here, so callers must not do it again, but the page still has to escape the line
// for HTML.
std::string series_line(const HistoryView& view, std::size_t index,
                        const std::vector<std::string>& names) {
  const HistorySeries& series = view.series[index];
  std::size_t outliers = 0;
  // A series keeps a count of its changes but none of its outliers, so they are counted here; each
  // comparison adds 0 or 1.
  for (const HistoryOutlier& outlier : view.outliers) outliers += outlier.series == index;
  std::string text = render_printable(names[index]) + ": " +
                     counted(series.points.size(), "record", "records") + ", " +
                     when(series.points.front().start_time) + " to " +
                     when(series.points.back().start_time) + "; " +
                     render_printable(series_description(series)) + "; ";
  text += series.changes == 0 ? std::string("no change")
                              : counted(series.changes, "change", "changes");
  // Outliers are mentioned only when there are some, while "no change" is always spelled out, as
  // it is the main result for a series.
  if (outliers > 0) text += ", " + counted(outliers, "outlier", "outliers");
  return text;
}

// Chart coordinates get one decimal. The viewBox in chart_frame has the same size as the image, so
// that is a tenth of a pixel, and the path and circle texts stay short.
std::string attribute(double value) { return text_fixed(value, 1); }

// A record's place across a series' chart, by its time; records all of
// one time are spread evenly instead.
double chart_x(const std::vector<HistoryPoint>& points, std::size_t p) {
  // The points are in start-time order, so the first and last give the range and each share falls
  // between 0 and 1. The series must not be empty.
  const std::int64_t t0 = points.front().time;
  const std::int64_t t1 = points.back().time;
  // Three cases, so that nothing is divided by zero. Records at days 0, 1 and 4 get shares 0, 0.25
  // and 1; three records of one same time get 0, 0.5 and 1 by index; a lone record gets 0.5, the
  // middle of the plot.
  const double share =
      t1 > t0 ? static_cast<double>(points[p].time - t0) / static_cast<double>(t1 - t0)
      : points.size() > 1 ? static_cast<double>(p) / static_cast<double>(points.size() - 1)
                          : 0.5;
  return history_plot_x + share * history_plot_width;
}

// The chart's opening tag, its ratio grid and the first and last times.
std::string chart_frame(const std::vector<HistoryPoint>& points) {
  // The extra 150 on the right is room for the figure names that chart_steps writes after the last
  // record; the extra 34 below holds the two times, whose baseline is 18 under the plot.
  const int width = history_plot_x + history_plot_width + 150;
  const int height = history_plot_y + history_plot_height + 34;
  std::string svg = "<svg class=\"series\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    std::to_string(width) + "\" height=\"" + std::to_string(height) +
                    "\" viewBox=\"0 0 " + std::to_string(width) + " " +
                    std::to_string(height) + "\" role=\"img\">\n";
  // The ticks need to lie between history_axis_low and history_axis_high: history_chart_y clips,
  // so a tick beyond them would be drawn on the edge with a wrong label. The line at 1.0, drawn
  // darker, is each figure's own first level.
  for (double tick : {0.8, 0.9, 0.95, 1.0, 1.05, 1.1, 1.2}) {
    const std::string y = attribute(history_chart_y(tick));
    svg += "<line x1=\"" + std::to_string(history_plot_x) + "\" y1=\"" + y + "\" x2=\"" +
           std::to_string(history_plot_x + history_plot_width) + "\" y2=\"" + y +
           "\" stroke=\"" + (tick == 1.0 ? "#888888" : "#eeeeee") + "\"/>\n";
    // The label ends 6 left of the grid line, and its baseline is 4 lower so that the digits sit
    // level with the line.
    svg += "<text x=\"" + std::to_string(history_plot_x - 6) + "\" y=\"" +
           attribute(history_chart_y(tick) + 4) + "\" text-anchor=\"end\">" +
           text_fixed(tick, 2) + "</text>\n";
  }
  const std::string bottom = std::to_string(history_plot_y + history_plot_height + 18);
  // The first time starts at the left edge and the last ends at the right edge, so neither runs
  // out of the plot. They are texts from the records and are escaped before going into the markup.
  svg += "<text x=\"" + std::to_string(history_plot_x) + "\" y=\"" + bottom + "\">" +
         render_html_escape(when(points.front().start_time)) + "</text>\n";
  svg += "<text x=\"" + std::to_string(history_plot_x + history_plot_width) + "\" y=\"" +
         bottom + "\" text-anchor=\"end\">" +
         render_html_escape(when(points.back().start_time)) + "</text>\n";
  return svg;
}

// One figure's dots, as ratios to `base`, its outliers marked.
std::string chart_dots(const std::vector<HistoryPoint>& points, std::size_t column,
                       double base, const std::vector<const HistoryOutlier*>& outliers,
                       const std::string& name) {
  // `base` must be above zero, which series_chart checks before calling. `name` arrives escaped
  // already; escaping it again here would show the entities themselves to the reader.
  std::string svg;
  for (std::size_t p = 0; p < points.size(); ++p) {
    // A record that lacks the figure still holds the default value 0, which would be drawn as a
    // dot at the bottom edge.
    if (!points[p].has[column]) continue;
    // The caller has narrowed `outliers` to this series and figure, so comparing the record's
    // index is enough.
    const bool outlier = std::any_of(outliers.begin(), outliers.end(),
                                     [&](const HistoryOutlier* o) { return o->point == p; });
    // The height is clipped to the axis by history_chart_y, but the title below prints this ratio
    // unclipped, so a dot on the edge still tells its real figure.
    const double ratio = points[p].value[column] / base;
    svg += std::string("<circle class=\"") + (outlier ? "outlier" : "point") +
           "\" cx=\"" + attribute(chart_x(points, p)) + "\" cy=\"" +
           attribute(history_chart_y(ratio)) + "\" r=\"" + (outlier ? "4" : "2.5") +
           "\" fill=\"" + (outlier ? history_outlier_colour : history_point_colour) +
           "\"><title>" + name + " " + render_html_escape(when(points[p].start_time)) +
           ": " + text_fixed(ratio, 3) + "</title></circle>\n";
  }
  return svg;
}

// One figure's levels as steps, flat from one change to the next with a
// riser halfway between the last record before and the first after, and
// the figure's name at the end.
std::string chart_steps(const std::vector<HistoryPoint>& points, double base,
                        const std::vector<const HistoryChange*>& changes,
                        const std::string& name) {
  // `changes` must not be empty and must be in time order; series_chart calls only with at least
  // one and keeps the order of view.changes. The path is one unbroken line, so each segment starts
  // where the last one ended.
  std::string path;
  double level = changes.front()->level_before;
  double from = chart_x(points, 0);
  for (const HistoryChange* change : changes) {
    // With the last record before at x 100 and the first after at x 140, the riser stands at 120.
    // The exact moment of the change is not known, only that it lies between the two.
    const double riser =
        (chart_x(points, change->before) + chart_x(points, change->after)) / 2.0;
    const std::string y = attribute(history_chart_y(level / base));
    // For one change from level A to level B this gives "M start,A L riser,A", and the part after
    // the loop adds "L riser,B L end,B". The riser itself comes from the next piece starting at
    // the same x with another y.
    path += (path.empty() ? "M" : " L") + attribute(from) + " " + y + " L" +
            attribute(riser) + " " + y;
    // The level after this change is also the level before the next one, as both are the mean of
    // the records between the two, so level_before is read only for the first change.
    level = change->level_after;
    from = riser;
  }
  // The last level runs to the series' last record, even if that record lacks this figure, so that
  // the lines of all figures end at the same x and their names line up.
  const double end = chart_x(points, points.size() - 1);
  const double last_y = history_chart_y(level / base);
  const std::string y = attribute(last_y);
  path += " L" + attribute(from) + " " + y + " L" + attribute(end) + " " + y;
  std::string svg = "<path class=\"step\" d=\"" + path + "\" fill=\"none\" stroke=\"" +
                    history_step_colour + "\" stroke-width=\"2\"/>\n";
  svg += "<text x=\"" + attribute(end + 6) + "\" y=\"" + attribute(last_y + 4) +
         "\" fill=\"" + history_step_colour + "\">" + name + "</text>\n";
  return svg;
}

// One series' chart: time across, ratio to each figure's first level up.
// Shown are the indexes and every figure with a change or an outlier; the
// others would only add grey dots.
std::string series_chart(const HistoryView& view, std::size_t index) {
  const std::vector<HistoryPoint>& points = view.series[index].points;
  // The view's changes and outliers are sorted into one list per figure in a single pass. The
  // lists hold pointers into the view, which stays unchanged while the chart is drawn, and keep
  // its time order, which chart_steps relies on.
  std::vector<std::vector<const HistoryChange*>> changes(fleet_column_count);
  std::vector<std::vector<const HistoryOutlier*>> outliers(fleet_column_count);
  for (const HistoryChange& change : view.changes) {
    if (change.series == index) changes[change.column].push_back(&change);
  }
  for (const HistoryOutlier& outlier : view.outliers) {
    if (outlier.series == index) outliers[outlier.column].push_back(&outlier);
  }
  std::string svg = chart_frame(points);
  // Dots first, steps after, so that no dot covers a step.
  std::string steps;
  std::vector<double> values;
  for (std::size_t column = 0; column < fleet_column_count; ++column) {
    // The columns from record_test_count on are the indexes; those below it are single tests.
    const bool index_column = column >= record_test_count;
    if (!index_column && changes[column].empty() && outliers[column].empty()) continue;
    // The first level: before the first change, else the median of all.
    double base = 0.0;
    // Starting from the first level makes the step line begin at exactly 1.0, so a later height
    // reads directly as the ratio to the start: levels 200 and then 210 are drawn at 1.0 and 1.05.
    if (!changes[column].empty()) {
      base = changes[column].front()->level_before;
    } else {
      // The vector is shared by all columns to reuse its memory, so it has to be emptied before
      // each use.
      values.clear();
      for (const HistoryPoint& point : points) {
        if (point.has[column]) values.push_back(point.value[column]);
      }
      base = compare_median(values);
    }
    // Everything drawn is divided by the base, so a figure without a positive one is left out.
    // Written as a negation, the test also drops a NaN, which "base <= 0.0" would let through.
    if (!(base > 0.0)) continue;
    const std::string name = render_html_escape(fleet_column_name(column));
    svg += chart_dots(points, column, base, outliers[column], name);
    if (!changes[column].empty()) steps += chart_steps(points, base, changes[column], name);
  }
  return svg + steps + "</svg>\n";
}

}  // namespace

// The one vertical scale for grid, dots and steps, which is what keeps them aligned. SVG's y grows
// downwards, so the highest ratio lands on history_plot_y and the lowest a full plot height below
// it; a ratio halfway between lands at half the height.
double history_chart_y(double ratio) {
  // Clipping keeps a wild record inside the plot, at its edge, instead of stretching the chart or
  // drawing over the labels.
  const double clipped = std::clamp(ratio, history_axis_low, history_axis_high);
  return history_plot_y + (history_axis_high - clipped) /
                              (history_axis_high - history_axis_low) * history_plot_height;
}

// The sections run from the result to the details: changes, outliers, series, copies, skipped.
// Changes and series are always printed, so "Changes: none" is a stated result; the other sections
// appear only when they have entries.
std::string history_text(const HistoryView& view) {
  const std::vector<std::string> names = series_names(view);
  std::string text = "History: " + counted(view.machines, "machine", "machines") + ", " +
                     counted(view.series.size(), "series", "series") + ", " +
                     counted(view.records, "record", "records");
  // Skipped records are announced in the first line as well as listed at the end, so that nobody
  // reads the result as covering all the files. Copies are not counted here, as leaving them out
  // loses nothing.
  if (!view.skipped.empty()) {
    text += ", " + counted(view.skipped.size(), "record", "records") + " skipped";
  }
  text += "\n\n";
  if (view.changes.empty()) {
    text += "Changes: none\n";
  } else {
    text += "Changes: " + std::to_string(view.changes.size()) +
            " (the level after over the level before)\n" +
            render_text(change_table(view, names), "  ");
  }
  if (!view.outliers.empty()) {
    text += "\nOutliers: " + std::to_string(view.outliers.size()) +
            " (single records far from their neighbours; not changes)\n" +
            render_text(outlier_table(view, names), "  ");
  }
  text += "\nSeries: " + std::to_string(view.series.size()) + "\n";
  for (std::size_t i = 0; i < view.series.size(); ++i) {
    text += "  ";
    // The line has been made printable inside series_line, unlike the reasons below, which are
    // passed through render_printable here.
    text += series_line(view, i, names);
    text += '\n';
  }
  if (!view.copies.empty()) {
    text += "\nCopies left out: " + std::to_string(view.copies.size()) + "\n";
    for (const FleetSkip& copy : view.copies)
      text += "  " + render_printable(copy.reason) + "\n";
  }
  if (!view.skipped.empty()) {
    text += "\nSkipped: " + std::to_string(view.skipped.size()) + "\n";
    for (const FleetSkip& skip : view.skipped)
      text += "  " + render_printable(skip.reason) + "\n";
  }
  return text;
}

// The changes only, for other programs to read: start times stay complete with seconds and offset,
// ratios have four decimals, and names are not passed through render_printable. Outliers, copies
// and skipped records are not part of this table.
TextTable history_csv_table(const HistoryView& view) {
  const std::vector<std::string> names = series_names(view);
  TextTable table;
  table.header = {"machine", "test", "before", "after", "ratio", "low", "high", "stable"};
  table.numeric = {false, false, false, false, true, true, true, false};
  for (const HistoryChange& change : view.changes) {
    const HistorySeries& series = view.series[change.series];
    const bool defined = change.ratio.defined;
    // A missing figure is an empty cell, not the "-" of change_table, so a column of numbers holds
    // nothing but numbers. Low and high are empty together.
    table.rows.push_back({names[change.series], fleet_column_name(change.column),
                          series.points[change.before].start_time,
                          series.points[change.after].start_time,
                          change.ratio.ratio > 0.0 ? text_fixed(change.ratio.ratio, 4) : "",
                          defined ? text_fixed(change.ratio.low, 4) : "",
                          defined ? text_fixed(change.ratio.high, 4) : "",
                          change.stable ? "yes" : "no"});
  }
  return table;
}

// The fullest of the outputs: changes, outliers, series, copies and skipped records, with levels
// and ratios unrounded. Missing figures are null, so each change has the same keys whether or not
// it has an interval.
std::string history_json(const HistoryView& view) {
  using nlohmann::ordered_json;
  const std::vector<std::string> names = series_names(view);
  // An index into a series' points means nothing to a reader of the output, so a record is named
  // by its path and start time instead.
  const auto record_json = [&](std::size_t series, std::size_t point) {
    const HistoryPoint& p = view.series[series].points[point];
    return ordered_json{{"path", p.path}, {"start_time", p.start_time}};
  };
  // Made as an array explicitly: a default-constructed value is null, and an empty list has to
  // come out as [].
  ordered_json all_series = ordered_json::array();
  for (std::size_t i = 0; i < view.series.size(); ++i) {
    const HistorySeries& series = view.series[i];
    // nlohmann reads a braced list as an object when each item is a pair starting with a string.
    // An item of another shape would turn the whole entry into an array.
    all_series.push_back({{"name", names[i]},
                          {"machine", series.machine},
                          {"series", series.number},
                          {"records", series.points.size()},
                          {"first", series.points.front().start_time},
                          {"last", series.points.back().start_time},
                          {"build", series_description(series)},
                          {"changes", series.changes}});
  }
  ordered_json changes = ordered_json::array();
  for (const HistoryChange& change : view.changes) {
    const bool defined = change.ratio.defined;
    changes.push_back({{"name", names[change.series]},
                       {"test", fleet_column_name(change.column)},
                       {"before", record_json(change.series, change.before)},
                       {"after", record_json(change.series, change.after)},
                       {"level_before", change.level_before},
                       {"level_after", change.level_after},
                       {"ratio", change.ratio.ratio > 0.0 ? ordered_json(change.ratio.ratio)
                                                          : nullptr},
                       {"low", defined ? ordered_json(change.ratio.low) : nullptr},
                       {"high", defined ? ordered_json(change.ratio.high) : nullptr},
                       {"stable", change.stable}});
  }
  ordered_json outliers = ordered_json::array();
  for (const HistoryOutlier& outlier : view.outliers) {
    outliers.push_back({{"name", names[outlier.series]},
                        {"test", fleet_column_name(outlier.column)},
                        {"record", record_json(outlier.series, outlier.point)},
                        {"ratio", outlier.ratio},
                        {"steady", outlier.steady}});
  }
  ordered_json skipped = ordered_json::array();
  for (const FleetSkip& skip : view.skipped) {
    skipped.push_back({{"path", skip.path}, {"reason", skip.reason}});
  }
  ordered_json copies = ordered_json::array();
  for (const FleetSkip& copy : view.copies) {
    copies.push_back({{"path", copy.path}, {"reason", copy.reason}});
  }
  // ordered_json keeps the keys in the order written here, so the output's layout follows this
  // list.
  const ordered_json document{{"machines", view.machines}, {"records", view.records},
                              {"series", all_series},      {"changes", changes},
                              {"outliers", outliers},      {"copies", copies},
                              {"skipped", skipped}};
  // Replacement keeps a stray byte in a path from ending the output.
  return document.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// Builds the body of the page and hands it to render_page with the title and the chart styles. The
// tables and series lines come from the same functions as the terminal text, so both show the same
// figures.
std::string history_html(const HistoryView& view) {
  const std::vector<std::string> names = series_names(view);
  // Only fixed words and counts go into the title, no text from the records.
  const std::string title = "Quorvex history: " +
                            counted(view.machines, "machine", "machines") + ", " +
                            counted(view.records, "record", "records");
  std::string html = "<h2>Changes</h2>\n";
  html += view.changes.empty()
              ? std::string("<p>None.</p>\n")
              : "<div class=\"scroll\">" + render_html_table(change_table(view, names)) + "</div>\n";
  if (!view.outliers.empty()) {
    html += "<h2>Outliers</h2>\n<p>Single records far from their neighbours on both "
            "sides: one bad run each, not changes.</p>\n<div class=\"scroll\">" +
            render_html_table(outlier_table(view, names)) + "</div>\n";
  }
  html +=
      "<h2>Series</h2>\n<p>Each chart shows a series' records over time, each figure "
      "over its first level: grey dots the records, orange dots outliers, red steps "
      "the levels between changes. Shown are the indexes and the tests with a change "
      "or an outlier.</p>\n";
  for (std::size_t i = 0; i < view.series.size(); ++i) {
    // The name is made printable first and then escaped for HTML. The series line below needs only
    // the escaping.
    html += "<h3>" + render_html_escape(render_printable(names[i])) + "</h3>\n<p>" +
            render_html_escape(series_line(view, i, names)) + "</p>\n<div class=\"chart\">" +
            series_chart(view, i) + "</div>\n";
  }
  if (!view.skipped.empty()) {
    html += "<h2>Skipped</h2>\n<ul>\n";
    for (const FleetSkip& skip : view.skipped) {
      html += "<li>" + render_html_escape(render_printable(skip.reason)) + "</li>\n";
    }
    html += "</ul>\n";
  }
  // Charts keep their size and scroll sideways on a narrow screen: shrunk
  // to a phone's width their labels could not be read.
  return render_page(title, html, "svg.series{font-size:11px}\n.chart{overflow-x:auto}\n");
}

int history_command(const std::vector<std::string>& paths, HistoryFormat format,
                    const std::string& html) {
  // Holds what could not be listed while looking for files; history_build starts a skipped list of
  // its own, so the two are joined below.
  std::vector<FleetSkip> listing;
  const std::vector<std::string> files = history_files(paths, listing);
  HistoryView view = history_build(files);
  // Joined before anything is reported, so that the failure message, the outputs and the exit
  // status all see the same list. Listing problems go first, as they arose first.
  view.skipped.insert(view.skipped.begin(), listing.begin(), listing.end());
  // With no series there is nothing to show, and the command ends here without writing any output
  // or page.
  if (view.series.empty()) return fleet_none_read(view.skipped, "--history");
  Outputs outputs;
  if (format == HistoryFormat::text) {
    outputs.output = history_text(view);
  } else {
    // The skipped records are named on standard error, beside data only.
    outputs.error = fleet_skip_messages(view.skipped);
    outputs.output = format == HistoryFormat::csv ? render_csv(history_csv_table(view))
                                                  : history_json(view);
  }
  // An empty `html` means that no page was asked for. The page goes along with any of the three
  // formats.
  if (!html.empty()) outputs.files.push_back({"page", html, history_html(view)});
  // A failed write is reported as 1 even when records were also skipped, since the output matters
  // more than the skips.
  if (output_write(outputs) != 0) return 1;
  // Skipped records give a status of their own although the output was written, so a script can
  // notice the gap. Copies do not change the status.
  return view.skipped.empty() ? 0 : fleet_status_skipped;
}
