// The fleet view as terminal text, CSV and an HTML page, and the --fleet
// command that reads the records and prints them.
#include "compare/fleet/fleet_render.h"
#include "compare/common/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "compare/common/output.h"

namespace {

// Every count but one takes the plural, zero included: 0 gives "0 records", 1 gives "1 record".
std::string counted(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Takes a fraction, not a percentage: 0.125 becomes "12.5%".
std::string percent(double fraction) { return text_fixed(100.0 * fraction, 1) + "%"; }

// Zero and negative sizes both mean that no size is known. The divisor is 2^30, so 17179869184
// bytes reads "16.0 GiB".
std::string gib(std::int64_t bytes) {
  if (bytes <= 0) return "memory unknown";
  return text_fixed(static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0), 1) + " GiB";
}

// What the group's machines share, in one line.
std::string group_description(const FleetGroup& group) {
  // The facts are read from the group's first record alone, so the line holds for the whole group
  // only as far as the grouping kept these facts equal.
  const RecordProvenance& p = group.first.provenance;
  const std::string cpu =
      p.machine.cpu_model ? "\"" + *p.machine.cpu_model + "\"" : "CPU unknown";
  // An empty revision drops out together with its leading space. The result is raw text from the
  // record: both reports pass it through render_printable, and the page escapes it after that.
  return cpu + ", " + std::to_string(p.machine.logical_cpus) + " logical CPUs, " +
         gib(p.machine.memory_bytes) + "; quorvex " + p.version +
         (p.revision.empty() ? "" : " " + p.revision) + ", " + p.build.compiler + " " +
         p.build.compiler_version + " " + p.build.build_type + "; copies " +
         std::to_string(group.first.result.copies);
}

// `index` counts from zero but is shown from one, as in the Group columns, which print
// machine.group + 1, so a reader can match a table row to its heading.
std::string group_heading(const FleetView& view, std::size_t index) {
  const FleetGroup& group = view.groups[index];
  std::string text = "Group " + std::to_string(index + 1) + ": " +
                     counted(group.machines.size(), "machine", "machines");
  if (!group.judged) {
    text += " (too few to judge: slow verdicts need at least " +
            std::to_string(fleet_smallest_group) + ")";
  }
  return text;
}

// Gives text such as "FOURIER 0.70, LU 0.80". The separator is chosen while `text` is still empty
// or not, so it goes before each figure but the first.
std::string figures_text(const FleetSlow& slow) {
  std::string text;
  for (const FleetSlow::Figure& figure : slow.figures) {
    text += (text.empty() ? "" : ", ") + std::string(fleet_column_name(figure.column)) +
            " " + text_fixed(figure.ratio, 2);
  }
  return text;
}

// One row per entry of view.slow, in that order; slow.machine is an index into view.machines. The
// terminal report and the page both use this table.
TextTable slow_table(const FleetView& view) {
  TextTable table;
  table.header = {"Machine", "Group", "Below the median (ratio to it)"};
  // One flag per header column, in the same order; a column added to one list must be added to the
  // other and to the rows.
  table.numeric = {false, true, false};
  for (const FleetSlow& slow : view.slow) {
    const FleetMachine& machine = view.machines[slow.machine];
    // The name comes from a record, so it goes through render_printable here, once for both
    // reports that show the table.
    table.rows.push_back({render_printable(machine.name),
                          std::to_string(machine.group + 1), figures_text(slow)});
  }
  return table;
}

// Puts the two ratios side by side, as in "LU 0.70 (on CPU 0.99)": low by wall time but near the
// median on the CPU is what makes a machine busy rather than slow.
std::string busy_figures_text(const FleetSlow& busy) {
  std::string text;
  for (const FleetSlow::Figure& figure : busy.figures) {
    text += (text.empty() ? "" : ", ") + std::string(fleet_column_name(figure.column)) +
            " " + text_fixed(figure.ratio, 2) + " (on CPU " + text_fixed(figure.oncpu_ratio, 2) + ")";
  }
  return text;
}

// A negative share stands for "not known", while zero is a real value and prints as "0.0%".
std::string waiting_text(double waiting) {
  return waiting < 0.0 ? std::string("unknown") : percent(waiting);
}

TextTable busy_table(const FleetView& view) {
  TextTable table;
  table.header = {"Machine", "Group", "Waiting", "Below the median by wall time (on CPU)"};
  table.numeric = {false, true, true, false};
  for (const FleetSlow& busy : view.busy) {
    // The waiting share belongs to the machine, not to a figure, so it has a column of its own
    // while the figures share one cell.
    const FleetMachine& machine = view.machines[busy.machine];
    table.rows.push_back({render_printable(machine.name), std::to_string(machine.group + 1),
                          waiting_text(machine.waiting), busy_figures_text(busy)});
  }
  return table;
}

// Figures with one doubt share it: "FOURIER 0.70, LU 0.80: why".
std::string unjudged_text(const FleetSlow& unjudged) {
  std::string text;
  for (std::size_t i = 0; i < unjudged.figures.size(); ++i) {
    const FleetSlow::Figure& figure = unjudged.figures[i];
    text += std::string(fleet_column_name(figure.column)) + " " + text_fixed(figure.ratio, 2);
    // A doubt is printed where a run of equal doubts ends, so figures sharing one must be
    // neighbours to share its text. The bounds test comes first and keeps i + 1 in range. strcmp
    // compares the words, not the pointers, and needs a non-null doubt on every figure in this
    // list.
    const bool last = i + 1 == unjudged.figures.size() ||
                      std::strcmp(unjudged.figures[i + 1].doubt, figure.doubt) != 0;
    text += last ? std::string(": ") + figure.doubt : std::string();
    // A comma continues a run and a semicolon starts the next. Ratios 0.70, 0.80 and 0.90 with
    // doubts a, a and b give "X 0.70, Y 0.80: a; Z 0.90: b".
    if (i + 1 < unjudged.figures.size()) text += last ? "; " : ", ";
  }
  return text;
}

TextTable unjudged_table(const FleetView& view) {
  TextTable table;
  table.header = {"Machine", "Group", "Below the median by wall time: why not judged"};
  table.numeric = {false, true, false};
  for (const FleetSlow& unjudged : view.unjudged) {
    const FleetMachine& machine = view.machines[unjudged.machine];
    table.rows.push_back({render_printable(machine.name), std::to_string(machine.group + 1),
                          unjudged_text(unjudged)});
  }
  return table;
}

// A machine as a group lists it: its name, and the other paths its record
// was read from.
std::string listed_name(const FleetMachine& machine) {
  std::string text = machine.name;
  // With copies the result reads "node1 (the same record also as b.json, c.json)"; without them it
  // is the bare name.
  if (!machine.copies.empty()) {
    text += " (the same record also as ";
    for (std::size_t i = 0; i < machine.copies.size(); ++i)
      text += (i > 0 ? ", " : "") + machine.copies[i];
    text += ")";
  }
  return text;
}

// Empty when nothing sets the group apart. Both reports test group.set_apart before they print the
// label, and the CSV leaves the cell empty.
std::string set_apart_text(const FleetGroup& group) {
  std::string text;
  for (const std::string& fact : group.set_apart) text += (text.empty() ? "" : "; ") + fact;
  return text;
}

// "Machines: a, b, ..." wrapped at 78 columns, later lines indented.
std::string machines_text(const FleetView& view, const FleetGroup& group) {
  std::string text = "  Machines:";
  // `column` is the width of the current line so far, counted in bytes, beginning with the 11 of
  // the label.
  std::size_t column = text.size();
  for (std::size_t i = 0; i < group.machines.size(); ++i) {
    // The comma is part of the measured name, so it counts towards the width and cannot begin a
    // line.
    const std::string name = render_printable(listed_name(view.machines[group.machines[i]])) +
                             (i + 1 < group.machines.size() ? "," : "");
    // The extra 1 is the space before the name. At column 70 a name of 7 with its comma ends at 78
    // and stays; one of 8 would reach 79 and moves down. The first name stays beside the label
    // whatever its length, and a name too long for a line is not broken.
    if (i > 0 && column + 1 + name.size() > 78) {
      text += "\n   ";
      // Three spaces are written here and the name brings its own leading space, so later lines
      // are indented by four.
      column = 3;
    }
    text += " " + name;
    column += 1 + name.size();
  }
  return text + "\n";
}

TextTable stats_table(const FleetGroup& group) {
  TextTable table;
  table.header = {"Figure", "Machines", "Median", "Spread", "Relative", "Threshold"};
  table.numeric = {false, true, true, true, true, true};
  for (std::size_t column = 0; column < fleet_column_count; ++column) {
    const FleetStats& stats = group.stats[column];
    // A figure with no values in this group has no median to show, so it gets no row.
    if (stats.count == 0) continue;
    // Relative and threshold are fractions shown as percentages. A threshold of zero means there
    // is none, and prints as "-" rather than as "0.0%".
    table.rows.push_back({fleet_column_name(column), std::to_string(stats.count),
                          text_fixed(stats.median, 2), text_fixed(stats.spread, 2),
                          percent(stats.relative),
                          stats.threshold > 0.0 ? percent(stats.threshold) : "-"});
  }
  return table;
}

// Each machine's slow figures as a flag per figure, looked up once.
std::vector<std::vector<bool>> slow_flags(const FleetView& view) {
  // A machine without a slow entry keeps an empty inner vector, so readers must test empty()
  // before they index by figure.
  std::vector<std::vector<bool>> flags(view.machines.size());
  for (const FleetSlow& slow : view.slow) {
    // assign replaces the whole row, so this relies on a machine having one entry in view.slow; a
    // second would wipe the flags of the first.
    flags[slow.machine].assign(fleet_column_count, false);
    for (const FleetSlow::Figure& figure : slow.figures)
      flags[slow.machine][figure.column] = true;
  }
  return flags;
}

// What the fleet page adds to the shared style: the strip charts scale
// down to the window, in a box of their own when they cannot.
const char* const fleet_style = "svg.strip{max-width:100%;height:auto;font-size:11px}\n"
                                ".chart{overflow-x:auto}\n";

// A table in a box of its own that scrolls sideways, as on every page.
std::string html_table(const TextTable& table) {
  return "<div class=\"scroll\">\n" + render_html_table(table) + "</div>\n";
}

std::string strip_chart(const FleetView& view, const FleetGroup& group,
                        const std::vector<std::vector<bool>>& flags) {
  std::vector<std::size_t> columns;
  for (std::size_t column = 0; column < fleet_column_count; ++column) {
    // Only figures with a positive median get a row, because every dot below is divided by it.
    // Collecting them first also leaves no gaps for the figures left out.
    if (group.stats[column].count > 0 && group.stats[column].median > 0.0) {
      columns.push_back(column);
    }
  }
  const int top = 24;
  // Three figures give 24 + 3 * 20 + 8 = 92 pixels: room for the tick labels, the rows and a
  // bottom margin.
  const int height = top + static_cast<int>(columns.size()) * fleet_row_height + 8;
  const int width = fleet_plot_x + fleet_plot_width + 20;
  // The viewBox repeats the pixel size, so the drawing keeps its proportions when the style sheet
  // shrinks it to the window.
  std::string svg = "<svg class=\"strip\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    std::to_string(width) + "\" height=\"" + std::to_string(height) +
                    "\" viewBox=\"0 0 " + std::to_string(width) + " " +
                    std::to_string(height) + "\" role=\"img\">\n";
  // The first and last ticks are the ends of the axis, so they must follow fleet_axis_low and
  // fleet_axis_high if those change.
  for (double tick : {0.6, 0.8, 0.9, 1.0, 1.1, 1.2, 1.4}) {
    const std::string x = text_fixed(fleet_chart_x(tick), 1);
    // The darker line marks the median itself. The exact comparison works because `tick` is that
    // same literal, not a computed value.
    svg += "<line x1=\"" + x + "\" y1=\"" + std::to_string(top - 4) + "\" x2=\"" + x +
           "\" y2=\"" + std::to_string(height - 8) + "\" stroke=\"" +
           (tick == 1.0 ? "#222222" : "#dddddd") + "\"/>\n";
    svg += "<text x=\"" + x + "\" y=\"14\" text-anchor=\"middle\">" + text_fixed(tick, 1) +
           "</text>\n";
  }
  for (std::size_t row = 0; row < columns.size(); ++row) {
    const std::size_t column = columns[row];
    const FleetStats& stats = group.stats[column];
    // The centre of the row: 34 for the first, 54 for the second. The threshold mark reaches 7
    // pixels either way and so stays inside the 20 of its row.
    const int middle =
        top + static_cast<int>(row) * fleet_row_height + fleet_row_height / 2;
    svg += "<text x=\"" + std::to_string(fleet_plot_x - 8) + "\" y=\"" +
           std::to_string(middle + 4) + "\" text-anchor=\"end\">" +
           render_html_escape(fleet_column_name(column)) + "</text>\n";
    // The threshold is a distance below the median: 0.08 puts the mark at ratio 0.92, which is x =
    // 330. Without a threshold no mark is drawn.
    if (stats.threshold > 0.0) {
      const std::string x = text_fixed(fleet_chart_x(1.0 - stats.threshold), 1);
      svg += "<line class=\"threshold\" x1=\"" + x + "\" y1=\"" +
             std::to_string(middle - 7) + "\" x2=\"" + x + "\" y2=\"" +
             std::to_string(middle + 7) + "\" stroke=\"" + fleet_threshold_colour +
             "\" stroke-dasharray=\"2 2\"/>\n";
    }
    // Slow dots last, so no ordinary dot covers them.
    for (int pass = 0; pass < 2; ++pass) {
      for (std::size_t index : group.machines) {
        const FleetMachine& machine = view.machines[index];
        if (!machine.has[column]) continue;
        // The flags hold slow figures alone, so busy and unjudged ones are drawn as ordinary dots.
        const bool slow = !flags[index].empty() && flags[index][column];
        // The first pass draws the ordinary dots and the second the slow ones; SVG paints later
        // elements over earlier ones.
        if (slow != (pass == 1)) continue;
        const double ratio = machine.value[column] / stats.median;
        // The position is clipped to the axis but the tooltip is not: a ratio of 0.45 sits at the
        // left edge and still reads 0.450.
        svg += std::string("<circle class=\"") + (slow ? "slow" : "dot") + "\" cx=\"" +
               text_fixed(fleet_chart_x(ratio), 1) + "\" cy=\"" + std::to_string(middle) +
               "\" r=\"" + (slow ? "5" : "3") + "\" fill=\"" +
               (slow ? fleet_slow_colour : fleet_dot_colour) + "\"><title>" +
               render_html_escape(render_printable(machine.name)) + ": " +
               text_fixed(ratio, 3) + "</title></circle>\n";
      }
    }
  }
  return svg + "</svg>\n";
}

}  // namespace

double fleet_chart_x(double ratio) {
  // Maps the axis linearly onto 170 to 570: 0.8 gives 270, 1.0 gives 370, and 1.7 is held at 1.4
  // and gives 570.
  const double clipped = std::clamp(ratio, fleet_axis_low, fleet_axis_high);
  return fleet_plot_x + (clipped - fleet_axis_low) / (fleet_axis_high - fleet_axis_low) *
                            fleet_plot_width;
}

std::string fleet_text(const FleetView& view) {
  std::string text = "Fleet: " + counted(view.machines.size(), "machine", "machines") +
                     " in " + counted(view.groups.size(), "group", "groups");
  if (!view.skipped.empty()) {
    text += ", " + counted(view.skipped.size(), "record", "records") + " skipped";
  }
  text += "\n\n";
  // This section appears even when it is empty, so a reader can tell "none" from a missing answer.
  if (view.slow.empty()) {
    text += "Slow machines: none\n";
  } else {
    text += "Slow machines: " + std::to_string(view.slow.size()) + "\n" +
            render_text(slow_table(view), "  ");
  }
  // Shown only when there are some, so a quiet fleet's report reads as it
  // always has.
  if (!view.busy.empty()) {
    text += "\nBusy machines: " + std::to_string(view.busy.size()) +
            " (slow by wall time, in line on the CPU: they waited for it)\n" +
            render_text(busy_table(view), "  ");
  }
  if (!view.unjudged.empty()) {
    text += "\nNot judged: " + std::to_string(view.unjudged.size()) +
            " (slow by wall time, with figures that cannot say why)\n" +
            render_text(unjudged_table(view), "  ");
  }
  for (std::size_t i = 0; i < view.groups.size(); ++i) {
    // Appended piece by piece: GCC 12 at -O3 mistakes "\n" + a string for
    // an overlapping copy.
    text += '\n';
    text += group_heading(view, i);
    text += "\n  ";
    text += render_printable(group_description(view.groups[i]));
    text += '\n';
    if (!view.groups[i].set_apart.empty()) {
      text += "  Set apart by: ";
      text += render_printable(set_apart_text(view.groups[i]));
      text += '\n';
    }
    text += machines_text(view, view.groups[i]);
    text += render_text(stats_table(view.groups[i]), "  ");
  }
  if (!view.skipped.empty()) {
    text += "\nSkipped: " + std::to_string(view.skipped.size()) + "\n";
    for (const FleetSkip& skip : view.skipped)
      text += "  " + render_printable(skip.reason) + "\n";
  }
  return text;
}

TextTable fleet_csv_table(const FleetView& view) {
  // The flags fill the "slow" column; the verdicts below also cover the busy and unjudged figures.
  const std::vector<std::vector<bool>> flags = slow_flags(view);
  // Each figure's verdict beyond slow, and the doubt of an unjudged one.
  std::vector<std::vector<const char*>> verdicts(view.machines.size());
  std::vector<std::vector<const char*>> doubts(view.machines.size());
  // The lists are walked in this order, so if one figure stood in two of them the later word would
  // win.
  const std::pair<const std::vector<FleetSlow>*, const char*> lists[] = {
      {&view.slow, "slow"}, {&view.busy, "busy"}, {&view.unjudged, "not judged"}};
  for (const auto& [list, verdict] : lists) {
    for (const FleetSlow& found : *list) {
      // resize, unlike assign, keeps what an earlier list stored, so a machine that is slow in one
      // figure and busy in another keeps both verdicts. Figures in no list stay null.
      verdicts[found.machine].resize(fleet_column_count, nullptr);
      doubts[found.machine].resize(fleet_column_count, nullptr);
      for (const FleetSlow::Figure& figure : found.figures) {
        verdicts[found.machine][figure.column] = verdict;
        doubts[found.machine][figure.column] = figure.doubt;
      }
    }
  }
  TextTable table;
  // These names, the flags below and the cells of each row are three parallel lists of 16 and must
  // change together.
  table.header = {"machine", "file",    "group",       "figure",      "value",
                  "median",  "ratio",   "steady",      "slow",        "oncpu",
                  "oncpu_ratio", "waiting", "verdict", "why_not_judged", "group_set_apart",
                  "same_record_as"};
  table.numeric = {false, false, true,  false, true,  true,  true,  false,
                   false, true,  true,  true,  false, false, false, false};
  for (std::size_t index = 0; index < view.machines.size(); ++index) {
    const FleetMachine& machine = view.machines[index];
    const FleetGroup& group = view.groups[machine.group];
    std::string copies;
    for (const std::string& copy : machine.copies) copies += (copies.empty() ? "" : ";") + copy;
    for (std::size_t column = 0; column < fleet_column_count; ++column) {
      // A figure the machine lacks gives no row at all, rather than a row of empty cells.
      if (!machine.has[column]) continue;
      const double median = group.stats[column].median;
      const double oncpu_median = group.oncpu_stats[column].median;
      // The vector is empty for a machine in none of the three lists, so it must be tested before
      // it is indexed.
      const char* verdict =
          verdicts[index].empty() ? nullptr : verdicts[index][column];
      const char* doubt = doubts[index].empty() ? nullptr : doubts[index][column];
      // Numbers that are not known become empty cells, so they cannot be taken for zeros. The
      // ratio has four decimals: a value of 70 against a median of 100 gives "0.7000". Names and
      // paths go in as the record gave them, without render_printable.
      table.rows.push_back(
          {machine.name, machine.path, std::to_string(machine.group + 1),
           fleet_column_name(column), text_fixed(machine.value[column], 3), text_fixed(median, 3),
           median > 0.0 ? text_fixed(machine.value[column] / median, 4) : "",
           machine.steady[column] ? "yes" : "no",
           !flags[index].empty() && flags[index][column] ? "yes" : "no",
           machine.has_oncpu[column] ? text_fixed(machine.oncpu[column], 3) : "",
           machine.has_oncpu[column] && oncpu_median > 0.0
               ? text_fixed(machine.oncpu[column] / oncpu_median, 4)
               : "",
           machine.waiting < 0.0 ? "" : text_fixed(machine.waiting, 4),
           verdict != nullptr ? verdict : "", doubt != nullptr ? doubt : "",
           set_apart_text(group), copies});
    }
  }
  return table;
}

std::string fleet_html(const FleetView& view) {
  // Looked up once here and passed to every group's chart, since the flags are indexed by machine
  // across the whole view.
  const std::vector<std::vector<bool>> flags = slow_flags(view);
  const std::string title =
      "Quorvex fleet: " + counted(view.machines.size(), "machine", "machines") + " in " +
      counted(view.groups.size(), "group", "groups");
  std::string html;
  html += "<h2>Slow machines</h2>\n";
  html +=
      view.slow.empty() ? std::string("<p>None.</p>\n") : html_table(slow_table(view));
  if (!view.busy.empty()) {
    html += "<h2>Busy machines</h2>\n<p>Slow by wall time, in line on the CPU: they "
            "waited for it.</p>\n" +
            html_table(busy_table(view));
  }
  if (!view.unjudged.empty()) {
    html += "<h2>Not judged</h2>\n<p>Slow by wall time, with figures that cannot say "
            "why.</p>\n" +
            html_table(unjudged_table(view));
  }
  for (std::size_t i = 0; i < view.groups.size(); ++i) {
    const FleetGroup& group = view.groups[i];
    std::string machines;
    for (std::size_t index : group.machines) {
      machines += (machines.empty() ? "" : ", ") + listed_name(view.machines[index]);
    }
    // Plain text is escaped piece by piece as it is joined. The chart and the table are markup
    // already and go in as they are; escaping them would show their tags as text.
    html +=
        "<h2>" + render_html_escape(group_heading(view, i)) + "</h2>\n<p>" +
        render_html_escape(render_printable(group_description(group))) + "</p>\n" +
        (group.set_apart.empty()
             ? std::string()
             : "<p>Set apart by: " + render_html_escape(set_apart_text(group)) + "</p>\n") +
        "<p>Machines: " + render_html_escape(machines) +
        "</p>\n<p>Each dot is one machine's figure over the group's median; red dots "
        "are slow, the dashed orange mark is the threshold.</p>\n<div class=\"chart\">" +
        strip_chart(view, group, flags) + "</div>\n" + html_table(stats_table(group));
  }
  if (!view.skipped.empty()) {
    html += "<h2>Skipped</h2>\n<ul>\n";
    for (const FleetSkip& skip : view.skipped) {
      html += "<li>" + render_html_escape(render_printable(skip.reason)) + "</li>\n";
    }
    html += "</ul>\n";
  }
  return render_page(title, html, fleet_style);
}

// Each reason becomes one line under the program's name. It goes through render_printable first,
// since a reason can quote a path or other text from outside.
std::string fleet_skip_messages(const std::vector<FleetSkip>& skipped) {
  std::string messages;
  for (const FleetSkip& skip : skipped) {
    messages += "quorvex-compare: " + render_printable(skip.reason) + "\n";
  }
  return messages;
}

int fleet_none_read(const std::vector<FleetSkip>& skipped, const char* option) {
  Outputs nothing_read;
  nothing_read.error = fleet_skip_messages(skipped) + "quorvex-compare: " + option +
                       " found no record it could read\n";
  // The result is not looked at, because the status is 1 whether or not the message could be
  // written.
  output_write(nothing_read);
  return 1;
}

int fleet_command(const std::vector<std::string>& paths, bool csv,
                  const std::string& html) {
  FleetView view;
  // Whatever is left out while listing goes into view.skipped, the same list that the reports and
  // the exit status read.
  const std::vector<std::string> files = fleet_files(paths, view.skipped);
  fleet_load(view, files);
  // Grouping and medians need all the machines, so this follows the whole load, and it must
  // precede rendering, which reads the groups, their figures and the verdict lists.
  fleet_finish(view);
  // Stops before any output is prepared, so an empty fleet writes no page and no CSV header.
  if (view.machines.empty()) return fleet_none_read(view.skipped, "--fleet");
  Outputs outputs;
  if (csv) {
    // With CSV the skipped records go to standard error, which leaves the table alone on standard
    // output. The text report carries its own Skipped section instead.
    outputs.error = fleet_skip_messages(view.skipped);
    outputs.output = render_csv(fleet_csv_table(view));
  } else {
    outputs.output = fleet_text(view);
  }
  // The page comes in addition to the text or CSV, and one output_write call handles them all.
  if (!html.empty()) outputs.files.push_back({"page", html, fleet_html(view)});
  // A failed output outranks skipped records: the status is then 1, even if fleet_status_skipped
  // would apply too.
  if (output_write(outputs) != 0) return 1;
  return view.skipped.empty() ? 0 : fleet_status_skipped;
}
