// Rendering a comparison as terminal text, CSV, and one self-contained HTML
// page with inline SVG charts.
#include "compare/common/render.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

// Indexed by a Verdict cast to int, so the entries must keep the order of that enum: faster,
// slower, same, unstable, invalid, unresolved, undefined. The legend that render_html writes names
// these colours in words and has to change with them.
const char* const verdict_colours[7] = {"#1a9641", "#d7191c", "#6f7f8f", "#e08a00",
                                        "#7b3294", "#2c7fb8", "#b0b0b0"};

// A bar takes the entry at its record's position modulo chart_colour_count, so the colours repeat
// once there are more records than that.
const char* const chart_colours[chart_colour_count] = {"#3366cc", "#dc3912", "#109618",
                                                       "#990099", "#0099c6", "#dd4477",
                                                       "#66aa00", "#b82e2e"};

namespace {

// Vertical layout of a chart panel, in SVG units.
constexpr int panel_title_height = 24;
constexpr int panel_row_height = 20;
constexpr int panel_bar_offset = 4;  // from the top of a row to its bar
constexpr int panel_axis_height = 22;
// The title, rows, axis and gap are added up twice: in chart_layout for where the next panel
// starts, and in render_svg for the height of a panel. A change to one sum needs the same change
// in the other. A panel of three bars takes 24 + 3 * 20 + 22 + 14 = 120 units.
constexpr int panel_gap = 14;
constexpr std::size_t chart_label_length = 17;  // characters before "…"

// Fixed decimals up to the largest figure a record holds; beyond it (a
// ratio of extreme figures) four significant digits, so no cell grows
// past 19 characters.
std::string number(double value, int decimals) {
  // Tested first because an infinity would also pass the test for large figures below. A NaN fails
  // both tests and goes to the fixed-decimals branch.
  if (std::isinf(value)) return "inf";
  char text[64];
  if (std::fabs(value) >= record_largest_figure) {
    std::snprintf(text, sizeof text, "%.4g", value);
  } else {
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
  }
  return text;
}

std::string index_text(double value) { return number(value, 2); }
std::string ratio_text(double value) { return number(value, 2); }

// The code point of the UTF-8 sequence at text[i], and its length in `size`;
// a byte that starts no well-formed sequence is itself, one byte long.
std::uint32_t code_point_at(const std::string& text, std::size_t i, std::size_t& size) {
  // Read as unsigned, since a plain char may be signed and bytes from 0x80 up would then compare
  // as negative.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  // The lead byte alone tells the length: 0xE2 announces three bytes. ASCII and a continuation
  // byte met on its own (0x80 to 0xBF) both fall through to 1.
  size = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  // A sequence cut off by the end of the text is not read past it; its lead byte is returned as a
  // single byte.
  if (size == 1 || i + size > text.size()) {
    size = 1;
    return lead;
  }
  // The mask strips the length bits from the lead: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four. Each further byte adds six bits, so E2 80 A6 grows from 0x2 to 0x80 to 0x2026, the
  // ellipsis.
  std::uint32_t point = lead & (0x7F >> size);
  for (std::size_t k = 1; k < size; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      // Only the lead byte is used up, so the caller goes on at the very next byte and a good
      // character after a broken sequence is still decoded.
      size = 1;
      return lead;
    }
    point = (point << 6) | (byte(i + k) & 0x3F);
  }
  return point;
}

// The columns a terminal gives one code point: 0 for combining marks and
// zero-width characters, 2 for East Asian wide and fullwidth forms and
// emoji, 1 otherwise. The ranges are the common blocks, not the whole
// Unicode width table: enough to keep host names and test names aligned.
std::size_t code_point_width(std::uint32_t point) {
  const auto in = [point](std::uint32_t low, std::uint32_t high) {
    return point >= low && point <= high;
  };
  if (in(0x0300, 0x036F) || in(0x0483, 0x0489) || in(0x0591, 0x05BD) ||
      in(0x1AB0, 0x1AFF) || in(0x1DC0, 0x1DFF) || in(0x200B, 0x200F) ||
      in(0x202A, 0x202E) || in(0x2060, 0x206F) || in(0x20D0, 0x20FF) ||
      in(0xFE00, 0xFE0F) || in(0xFE20, 0xFE2F) || point == 0xFEFF) {
    return 0;
  }
  if (in(0x1100, 0x115F) || in(0x2E80, 0x303E) || in(0x3041, 0x33FF) ||
      in(0x3400, 0x4DBF) || in(0x4E00, 0x9FFF) || in(0xA000, 0xA4CF) ||
      in(0xAC00, 0xD7A3) || in(0xF900, 0xFAFF) || in(0xFE30, 0xFE4F) ||
      in(0xFF00, 0xFF60) || in(0xFFE0, 0xFFE6) || in(0x1F300, 0x1F64F) ||
      in(0x1F900, 0x1F9FF) || in(0x20000, 0x2FFFD) || in(0x30000, 0x3FFFD)) {
    return 2;
  }
  return 1;
}

// The columns a terminal gives UTF-8 text, so that padding lines up cells
// holding wide or combining characters.
std::size_t display_width(const std::string& text) {
  std::size_t width = 0;
  std::size_t size = 1;
  // The step is the size that code_point_at sets, which is at least 1, so the loop ends on
  // malformed text too. A byte that stands for itself lies below 0x100 and counts as one column.
  for (std::size_t i = 0; i < text.size(); i += size) {
    width += code_point_width(code_point_at(text, i, size));
  }
  return width;
}

// The controls that reorder text shown after them (embeddings, overrides,
// isolates and the marks): a host name holding one could make a table
// read backwards, so each is shown as <U+XXXX>.
bool bidi_control(std::uint32_t point) {
  return point == 0x061C || point == 0x200E || point == 0x200F ||
         (point >= 0x202A && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069);
}

// At most `limit` characters, the last one an ellipsis when cut.
std::string shortened(const std::string& text, std::size_t limit) {
  if (display_width(text) <= limit) return text;
  std::size_t kept = 0;
  std::size_t end = 0;
  while (end < text.size()) {
    // A byte of the form 10xxxxxx continues a character, so the others alone are counted and the
    // cut cannot fall inside one. Twenty ASCII letters with a limit of 17 keep sixteen before the
    // ellipsis.
    if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80) {
      if (kept == limit - 1) break;
      ++kept;
    }
    ++end;
  }
  return text.substr(0, end) + "\u2026";
}

// A tick step of 1, 2, 2.5 or 5 times a power of ten giving at most four
// steps up to `top`; 0 when `top` is no positive normal number.
double tick_step(double top) {
  // Zero, subnormal numbers, infinities and NaN are not normal, so the logarithm below gets none
  // of them. Callers must check for the 0 before dividing by the step.
  if (!std::isnormal(top) || top < 0.0) return 0.0;
  // The largest power of ten not above a quarter of the top, which leaves a factor from 1 to below
  // 10 for the loop to cover. For a top of 7 the quarter is 1.75 and the magnitude 1: 1 * 4 falls
  // short, 2 * 4 = 8 reaches it, so the step is 2. For a top of 9 it is 2.5.
  const double magnitude = std::pow(10.0, std::floor(std::log10(top / 4.0)));
  for (double multiple : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    if (multiple * magnitude * 4.0 >= top) return multiple * magnitude;
  }
  // Reached only when rounding in the logarithm or the power leaves the magnitude too small, since
  // by the arithmetic a multiple of 10 always suffices.
  return 10.0 * magnitude;
}

// The %g format drops trailing zeros, so steps read as 0.5, 2.5 or 100 without a fixed number of
// decimals.
std::string tick_text(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// An SVG coordinate with at most two decimals: 12.50 becomes "12.5" and 100.00 becomes "100".
// Zeros go first and the point stops that loop, so the zeros of the whole part stay; the point
// itself is dropped last.
std::string units(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string shown = text;
  while (shown.back() == '0') shown.pop_back();
  if (shown.back() == '.') shown.pop_back();
  return shown;
}

// The page fills the window; text keeps a readable measure. Tables scroll
// inside their own box, with the names and the verdicts held at its edges.
const char* const page_style = R"(:root{color-scheme:light}
body{font:15px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,sans-serif;margin:0 auto;padding:1rem;max-width:110rem;color:#1b1b1b;background:#fff}
h1{font-size:1.4rem;margin:.2rem 0 1rem}
h2{font-size:1.15rem;margin:1.6rem 0 .6rem;border-bottom:1px solid #ddd}
h3{font-size:1rem;margin:1rem 0 .3rem}
p,ul{max-width:60rem}
ul{margin:.3rem 0;padding-left:1.2rem}
.scroll{overflow-x:auto;max-width:100%;border:1px solid #e3e3e3}
table{border-collapse:separate;border-spacing:0;font-variant-numeric:tabular-nums;font-size:.9rem}
th,td{padding:.25rem .6rem;border-bottom:1px solid #e3e3e3;text-align:left;white-space:nowrap;background:#fff}
th{background:#f4f4f4}
table.sticky th:first-child,table.sticky td:first-child{position:sticky;left:0;z-index:1;border-right:1px solid #e3e3e3}
table.verdicts th:last-child,table.verdicts td:last-child{position:sticky;right:0;z-index:1;border-left:1px solid #e3e3e3}
.num{text-align:right}
.v-faster{color:#0a7a2f;font-weight:600;background:#e3f4e8}
.v-slower{color:#b3261e;font-weight:600;background:#fbe3e1}
.v-unstable{color:#8a5a00;background:#fdf0d8}
.v-invalid{color:#5e2178;font-weight:600;background:#efe3f5}
.v-unresolved{color:#1f5f8b;font-style:italic;background:#e2eef7}
.summary{font-weight:600}
.host{font-weight:600;color:#8a5a00}
.note{color:#555;font-size:.9rem}
figure{margin:0}
svg.panel{display:block;width:100%;max-width:480px;height:auto}
@media (max-width:600px){body{font-size:14px;padding:.6rem}table{font-size:.8rem}th,td{padding:.15rem .35rem}}
@media print{body{max-width:none;padding:0;font-size:10pt;color:#000}.scroll{overflow:visible;border:none}th,td{white-space:normal;position:static!important}th{background:none}h2,h3{break-after:avoid}tr,svg.panel{break-inside:avoid}svg.panel{max-width:15cm}.v-faster,.v-slower,.v-unstable,.v-invalid,.v-unresolved,.host{color:#000}}
)";

}  // namespace

// Walks the text by code point and replaces what could disturb a terminal or a page, copying the
// rest byte for byte. Tabs and line breaks are controls too, so a value keeps to one line; the
// table and CSV writers rely on that. The replacements are plain ASCII, so a second pass changes
// nothing.
std::string render_printable(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  std::size_t size = 1;
  for (std::size_t i = 0; i < text.size(); i += size) {
    const std::uint32_t point = code_point_at(text, i, size);
    // The size tells a decoded C1 control, such as C2 85 for U+0085, from a single byte that
    // merely has a value in that range.
    if (point < 0x20 || point == 0x7F || (size == 2 && point >= 0x80 && point <= 0x9F)) {
      shown += '?';  // C0 and C1 controls
    } else if (bidi_control(point)) {
      char escaped[16];
      // The longest code point matched here has four hex digits, so the text is eight characters
      // and fits with room to spare.
      std::snprintf(escaped, sizeof escaped, "<U+%04X>", static_cast<unsigned>(point));
      shown += escaped;
    } else {
      shown.append(text, i, size);
    }
  }
  return shown;
}

// Makes text fit for both element content and quoted attributes, which is why both kinds of quote
// are replaced. render_printable runs first, so the angle brackets it puts around a reordering
// control are escaped as well. Going byte by byte is enough: the five characters are ASCII and do
// not occur inside a longer UTF-8 sequence.
std::string render_html_escape(const std::string& text) {
  std::string escaped;
  for (char c : render_printable(text)) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

// Builds one row of provenance per record. The two lists run in parallel: names[i] is what the
// page or the lines call records[i], so names must be at least as long, and no pointer may be
// null.
TextTable render_records_table(const std::vector<const Record*>& records,
                               const std::vector<std::string>& names) {
  TextTable table;
  table.header = {"RECORD", "FILE", "QUORVEX", "BUILD", "MACHINE", "RUN"};
  // Every column is text here. The flags decide alignment in render_text and render_html_table,
  // and which cells render_csv guards against being read as formulas.
  table.numeric.assign(table.header.size(), false);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Record& record = *records[i];
    const RecordProvenance& provenance = record.provenance;
    std::string program = provenance.version;
    // The revision is added in brackets only when the record has one, so a record without it shows
    // the bare version and no empty pair.
    if (!provenance.revision.empty()) program += " (" + provenance.revision + ")";
    const std::string build = provenance.build.compiler + " " +
                              provenance.build.compiler_version + ", " +
                              provenance.build.build_type + ", " + provenance.build.flags;
    const std::string machine =
        provenance.machine.cpu_model.value_or("unknown CPU") + ", " +
        std::to_string(provenance.machine.logical_cpus) + " CPUs";
    std::string run = record_status_name(record.result.status);
    if (!record.result.start_time.empty()) run += ", " + record.result.start_time;
    table.rows.push_back({names[i], record.path, program, build, machine, run});
  }
  return table;
}

// Turns the computed rows into cells without judging them again. "n/a" marks an overall index the
// record lacks, "-" a ratio that is not defined. VERDICT has to stay the last column under that
// exact heading, because render_html_table looks for it and makes the CSS class of the cell from
// its text.
TextTable render_pair_table(const std::vector<PairRow>& rows) {
  TextTable table;
  table.header = {"TEST", "A MEAN", "B MEAN", "B/A", "LOW", "HIGH", "VERDICT"};
  table.numeric = {false, true, true, true, true, true, false};
  for (const PairRow& row : rows) {
    const bool defined = row.interval.defined;
    table.rows.push_back({row.name, row.has_a ? index_text(row.value_a) : "n/a",
                          row.has_b ? index_text(row.value_b) : "n/a",
                          defined ? ratio_text(row.interval.ratio) : "-",
                          defined ? ratio_text(row.interval.low) : "-",
                          defined ? ratio_text(row.interval.high) : "-",
                          compare_verdict_name(row.verdict)});
  }
  return table;
}

// Lays out the index of every record for every test, in the row order that compare_index_table
// worked out. Two columns for the integer group and two for the floating-point group come before
// the tests.
TextTable render_index_table(const std::vector<Record>& records,
                             const IndexTable& index) {
  TextTable table;
  table.header = {"RECORD", "INTEGER", "INT/BASE", "FLOAT", "FP/BASE"};
  table.header.insert(table.header.end(), index.tests.begin(), index.tests.end());
  // Sized after the test names are added to the header, so that the test columns have flags too.
  // The record name alone is text.
  table.numeric.assign(table.header.size(), true);
  table.numeric[0] = false;
  if (records.empty()) return table;
  // The baseline is the first record as given, not the first row of the sorted table.
  const Record& base = records.front();
  // A ratio to the baseline only where both indexes cover the same tests.
  const auto overall_cells = [&](const Record& record, bool is_float,
                                 std::vector<std::string>& row) {
    const GroupOverall& overall =
        is_float ? record.result.float_overall : record.result.integer_overall;
    const GroupOverall& baseline = is_float ? base.result.float_overall : base.result.integer_overall;
    row.push_back(overall.present ? index_text(overall.index) : "n/a");
    // Besides the same tests, both indexes must be present and the baseline's above 0, or there is
    // nothing to divide by. The baseline's own row passes the same checks and shows 1.00.
    row.push_back(overall.present && baseline.present && baseline.index > 0.0 &&
                          compare_same_group(base, record, is_float)
                      ? ratio_text(overall.index / baseline.index)
                      : "-");
  };
  for (std::size_t position : index.order) {
    const Record& record = records[position];
    // The position counts in the order of input, so the mark stays with the baseline wherever the
    // sorting has put its row.
    std::vector<std::string> row{record.label + (position == 0 ? " (baseline)" : "")};
    // These two calls append two cells each and must follow the header: the integer pair, then the
    // floating-point pair.
    overall_cells(record, false, row);
    overall_cells(record, true, row);
    for (const std::string& name : index.tests) {
      const TestResult* test = record_find_test(record, name);
      // record_find_test skips unfinished tests, so a test that was started but not finished shows
      // "-" just like one that was not run.
      row.push_back(test != nullptr ? index_text(test->index) : "-");
    }
    table.rows.push_back(std::move(row));
  }
  return table;
}

// Works in two passes: the first finds the widest cell of each column, the second pads every cell
// to that width. Columns are two spaces apart.
std::string render_text(const TextTable& table, const std::string& indent) {
  std::vector<std::size_t> widths(table.header.size(), 0);
  const auto measure = [&](const std::vector<std::string>& row) {
    for (std::size_t c = 0; c < row.size() && c < widths.size(); ++c) {
      // Measured on the printable form, the one that is written. A reordering control such as
      // U+202E has no width itself, but its replacement takes eight columns.
      widths[c] = std::max(widths[c], display_width(render_printable(row[c])));
    }
  };
  measure(table.header);
  for (const auto& row : table.rows) measure(row);
  std::string text;
  const auto line = [&](const std::vector<std::string>& row) {
    std::string out = indent;
    // Cells beyond the header have no measured width and are left out; a row shorter than the
    // header simply ends early.
    for (std::size_t c = 0; c < row.size() && c < widths.size(); ++c) {
      const std::string cell = render_printable(row[c]);
      // Cannot go below zero, because this same cell took part in the measuring pass.
      const std::string pad(widths[c] - display_width(cell), ' ');
      if (c > 0) out += "  ";
      // Numbers are padded on the left so that their decimals line up, text on the right. The
      // padding after a last text cell is trimmed before the line is added.
      out += table.numeric[c] ? pad + cell : cell + pad;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    text += out + "\n";
  };
  line(table.header);
  for (const auto& row : table.rows) line(row);
  return text;
}

// Writes the header and rows as comma-separated lines. The numeric flags are indexed without a
// bounds check, so the table needs a flag for each cell of its widest row.
std::string render_csv(const TextTable& table) {
  std::string text;
  const auto line = [&](const std::vector<std::string>& row) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      std::string cell = render_printable(row[c]);
      // A text cell that a spreadsheet would take for a formula stays text.
      if (!table.numeric[c] && !cell.empty() &&
          (cell[0] == '=' || cell[0] == '+' || cell[0] == '-' || cell[0] == '@') &&
          cell != "-") {
        // Done before the quoting below, so that the apostrophe ends up inside the quotes. Numeric
        // columns are exempt because a minus sign there belongs to a figure, and a lone "-" is the
        // tables' own mark for no value.
        cell.insert(0, "'");
      }
      // Line breaks need no test here, since render_printable has already replaced them. Spaces at
      // either end are quoted because some readers would trim them.
      if (cell.find_first_of(",\"") != std::string::npos ||
          (!cell.empty() && (cell.front() == ' ' || cell.back() == ' '))) {
        std::string quoted = "\"";
        // A quote inside the cell is doubled, so a"b,c is written as "a""b,c".
        for (char ch : cell)
          quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        cell = quoted + "\"";
      }
      text += (c > 0 ? "," : "") + cell;
    }
    // CRLF is the line end that RFC 4180 gives for CSV, whatever the platform uses.
    text += "\r\n";
  };
  line(table.header);
  for (const auto& row : table.rows) line(row);
  return text;
}

// The terminal form of one comparability check, with the same parts in the same order as the
// section render_html writes: the differences, the summary and, only if the host's speed changed,
// the sentence about it.
std::string render_check_text(const std::string& heading, const Comparability& check) {
  std::string text = heading + "\n";
  if (check.differences.empty()) text += "  - no differences\n";
  for (const std::string& line : check.differences) {
    text += "  - " + render_printable(line) + "\n";
  }
  text += "  " + render_printable(check.summary) + "\n";
  if (check.host_speed_changed) text += "  " + render_printable(check.host_speed) + "\n";
  return text;
}

// Computes all positions of the index charts, so that render_svg only has to write them out. Each
// test gets a panel; its bars are collected first, because the axis depends on the highest
// interval end, and widths are filled in once the scale is known. labels[r] belongs to records[r].
Chart chart_layout(const std::vector<const Record*>& records,
                   const std::vector<std::string>& labels) {
  Chart chart;
  std::vector<std::string> tests;
  for (const Record* record : records) {
    for (const TestResult& test : record->result.tests) {
      // Tests are listed in order of first appearance: records with x, y and y, z give x, y, z.
      // Unfinished ones are left out, so each panel has at least one bar.
      if (test.finished &&
          std::find(tests.begin(), tests.end(), test.name) == tests.end()) {
        tests.push_back(test.name);
      }
    }
  }
  int y = 0;
  for (const std::string& name : tests) {
    ChartPanel panel;
    panel.test = name;
    panel.y = y;
    double top = 0.0;
    for (std::size_t r = 0; r < records.size(); ++r) {
      const TestResult* test = record_find_test(*records[r], name);
      if (test == nullptr) continue;
      ChartBar bar;
      bar.label = labels[r];
      // Taken from the record's position and not the bar's, so a record keeps its colour in panels
      // where another record is missing.
      bar.colour = static_cast<int>(r % chart_colour_count);
      bar.index = test->index;
      // Dividing by the baseline rate brings the half-width to the scale of the index: 3 over a
      // baseline rate of 60 is 0.05, so an index of 1.20 gets the interval 1.15 to 1.25.
      const double half = test->confidence.half_width / test->baseline_rate;
      bar.low = std::max(0.0, test->index - half);
      // Capped at the largest double, so that a sum overflowing to infinity does not become the
      // end of the axis. The low end is held at 0, where the axis starts.
      bar.high = std::min(test->index + half, std::numeric_limits<double>::max());
      // Counts the bars already placed, so a record without this test leaves no empty row. The
      // position is measured from the top of the whole chart, not of the panel.
      bar.y = y + panel_title_height +
              static_cast<int>(panel.bars.size()) * panel_row_height + panel_bar_offset;
      top = std::max(top, bar.high);
      panel.bars.push_back(bar);
    }
    // The axis ends at the first tick at or above every interval's end.
    panel.tick_step = tick_step(top);
    // A highest end of 1.25 gives a step of 0.5, and 1.25 / 0.5 = 2.5 rounds up to 3 steps, so the
    // axis ends at 1.5.
    if (panel.tick_step > 0.0) {
      panel.axis_max = std::ceil(top / panel.tick_step) * panel.tick_step;
    }
    // Catches a top of 0, for which there is no step, and an axis end that overflowed when rounded
    // up. The axis then has a single step, to the top itself or to 1, and the division below gets
    // a positive number.
    if (!(panel.tick_step > 0.0) || !std::isfinite(panel.axis_max) ||
        !(panel.axis_max > 0.0)) {
      panel.axis_max = top > 0.0 ? top : 1.0;
      panel.tick_step = panel.axis_max;
    }
    const double scale = chart_plot_width / panel.axis_max;
    for (ChartBar& bar : panel.bars) {
      // The width is a length from the left edge of the plot, while the two interval ends are full
      // x positions that already include chart_plot_x.
      bar.width = bar.index * scale;
      bar.error_x0 = chart_plot_x + bar.low * scale;
      bar.error_x1 = chart_plot_x + bar.high * scale;
    }
    y += panel_title_height + static_cast<int>(panel.bars.size()) * panel_row_height +
         panel_axis_height + panel_gap;
    chart.panels.push_back(std::move(panel));
  }
  // This includes the gap below the last panel.
  chart.height = y;
  return chart;
}

// Writes each panel as an SVG element of its own, so the page can scale panels to the window and
// keep each one whole when printed. Later shapes cover earlier ones, which sets the order: grid,
// axis, bars, then the interval on top of its bar.
std::string render_svg(const Chart& chart) {
  std::string svg;
  for (const ChartPanel& panel : chart.panels) {
    // The same sum that chart_layout uses to move on to the next panel.
    const int height = panel_title_height +
                       static_cast<int>(panel.bars.size()) * panel_row_height +
                       panel_axis_height + panel_gap;
    const int rows_top = panel_title_height;
    const int axis_y = rows_top + static_cast<int>(panel.bars.size()) * panel_row_height;
    const std::string size = std::to_string(chart_width) + " " + std::to_string(height);
    svg += "<svg class=\"panel\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
           size + "\" width=\"" + std::to_string(chart_width) + "\" height=\"" +
           std::to_string(height) +
           "\" font-family=\"system-ui, sans-serif\" font-size=\"13\" role=\"img\" "
           "aria-label=\"" +
           render_html_escape(panel.test) + ": index per record\">\n";
    svg += "<text x=\"0\" y=\"16\" font-size=\"14\" font-weight=\"bold\">" +
           render_html_escape(panel.test) + "</text>\n";
    const double scale = chart_plot_width / panel.axis_max;
    // Four steps are enough, because tick_step picks a step with which at most four reach the top.
    // On the single-step axis only 0 and the end are drawn.
    for (int step = 0; step <= 4; ++step) {
      const double tick = step * panel.tick_step;
      // The small slack keeps the last tick when rounding has put it just beyond the end of the
      // axis.
      if (tick > panel.axis_max * (1 + 1e-9)) break;
      const std::string x = units(chart_plot_x + tick * scale);
      svg += "<line x1=\"" + x + "\" y1=\"" + std::to_string(rows_top) + "\" x2=\"" + x +
             "\" y2=\"" + std::to_string(axis_y + 4) + "\" stroke=\"" +
             (tick == 0.0 ? "#888888" : "#e4e4e4") + "\" stroke-width=\"1\"/>\n";
      svg += "<text x=\"" + x + "\" y=\"" + std::to_string(axis_y + 16) +
             "\" font-size=\"11\" fill=\"#555555\" text-anchor=\"middle\">" +
             tick_text(tick) + "</text>\n";
    }
    svg += "<line x1=\"" + std::to_string(chart_plot_x) + "\" y1=\"" +
           std::to_string(axis_y) + "\" x2=\"" +
           std::to_string(chart_plot_x + chart_plot_width) + "\" y2=\"" +
           std::to_string(axis_y) + "\" stroke=\"#888888\" stroke-width=\"1\"/>\n";
    for (const ChartBar& bar : panel.bars) {
      // Each SVG starts at 0, so the panel's own offset in the chart is taken off again.
      const int top = bar.y - panel.y;
      const int middle = top + chart_bar_height / 2;
      // Shortened before escaping, so that an entity such as the one for an ampersand counts as
      // one character and is not cut in two. The full label is in the title element, which
      // browsers show on hovering.
      const std::string label =
          render_html_escape(shortened(bar.label, chart_label_length));
      const std::string summary = render_html_escape(
          bar.label + ": index " + index_text(bar.index) + ", 95% interval " +
          index_text(bar.low) + " to " + index_text(bar.high));
      svg += "<g><title>" + summary + "</title>\n";
      svg += "<text x=\"" + std::to_string(chart_plot_x - 6) + "\" y=\"" +
             std::to_string(top + 11) + "\" text-anchor=\"end\">" + label + "</text>\n";
      svg += "<rect x=\"" + std::to_string(chart_plot_x) + "\" y=\"" +
             std::to_string(top) + "\" width=\"" + units(bar.width) + "\" height=\"" +
             std::to_string(chart_bar_height) + "\" fill=\"" + chart_colours[bar.colour] +
             "\"/>\n";
      const std::string error_y = std::to_string(middle - chart_error_thickness / 2);
      const std::string cap_y = std::to_string(middle - chart_cap_height / 2);
      svg += "<rect x=\"" + units(bar.error_x0) + "\" y=\"" + error_y + "\" width=\"" +
             units(bar.error_x1 - bar.error_x0) + "\" height=\"" +
             std::to_string(chart_error_thickness) + "\" fill=\"" + chart_error_colour +
             "\"/>\n";
      // The caps are 2 units wide, so starting 1 unit to the left centres each on its end of the
      // interval.
      for (double x : {bar.error_x0, bar.error_x1}) {
        svg += "<rect x=\"" + units(x - 1.0) + "\" y=\"" + cap_y +
               "\" width=\"2\" height=\"" + std::to_string(chart_cap_height) +
               "\" fill=\"" + chart_error_colour + "\"/>\n";
      }
      // Placed after whichever reaches further, the bar or its interval, so that the figure does
      // not lie over the line.
      svg += "<text x=\"" + units(std::max(chart_plot_x + bar.width, bar.error_x1) + 5) +
             "\" y=\"" + std::to_string(top + 11) + "\" font-size=\"12\">" +
             index_text(bar.index) + "</text></g>\n";
    }
    svg += "</svg>\n";
  }
  return svg;
}

// Writes any table as HTML and escapes every cell itself, so callers pass plain text. A last
// column headed VERDICT adds the class whose rules in page_style hold that column at the right
// edge while the rest scrolls.
std::string render_html_table(const TextTable& table) {
  const bool verdicts = !table.header.empty() && table.header.back() == "VERDICT";
  std::string html = verdicts ? "<table class=\"sticky verdicts\">\n<thead><tr>"
                              : "<table class=\"sticky\">\n<thead><tr>";
  // A column without a flag counts as text, so a short list of flags does no harm here.
  const auto numeric = [&table](std::size_t c) {
    return c < table.numeric.size() && table.numeric[c];
  };
  for (std::size_t c = 0; c < table.header.size(); ++c) {
    html += numeric(c) ? "<th class=\"num\">" : "<th>";
    html += render_html_escape(table.header[c]) + "</th>";
  }
  html += "</tr></thead>\n<tbody>\n";
  for (const auto& row : table.rows) {
    html += "<tr>";
    for (std::size_t c = 0; c < row.size(); ++c) {
      std::string cell_class;
      if (numeric(c)) {
        cell_class = "num";
      } else if (c < table.header.size() && table.header[c] == "VERDICT") {
        // The verdict's name completes the class, so "faster" gets the rule v-faster in
        // page_style. A name without a rule there is shown as a plain cell.
        cell_class = "v-" + row[c];
      }
      html += cell_class.empty()
                  ? "<td>"
                  : "<td class=\"" + render_html_escape(cell_class) + "\">";
      html += render_html_escape(row[c]) + "</td>";
    }
    html += "</tr>\n";
  }
  return html + "</tbody>\n</table>\n";
}

// Puts the shared frame and style around a finished body. The title is escaped here, but the body
// and the extra style go in as they are, so whoever builds them must escape any text from records
// first.
std::string render_page(const std::string& title, const std::string& body,
                        const std::string& extra_style) {
  const std::string heading = render_html_escape(title);
  // The policy lets the page load nothing and run no scripts; inline styles are the one exception,
  // and inline SVG is plain markup that needs none. Anything added later that loads a file, font
  // or image will be blocked unless the policy changes too.
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
         "style-src 'unsafe-inline'\">\n<title>" +
         heading + "</title>\n<style>\n" + page_style + extra_style +
         "</style>\n</head>\n<body>\n<h1>" + heading + "</h1>\n" + body +
         "</body>\n</html>\n";
}

// Builds the body from top to bottom: the records, one comparability section per check, the main
// table with its notes, and a chart. Text is escaped here or in the functions called, which is
// what render_page expects.
std::string render_html(const HtmlPage& page) {
  std::string html =
      "<h2>Records</h2>\n<div class=\"scroll\">\n" + render_html_table(page.records) +
      "</div>\n<h2>Comparability</h2>\n";
  for (const HtmlPage::Check& entry : page.checks) {
    html += "<h3>" + render_html_escape(entry.heading) + "</h3>\n<ul>\n";
    if (entry.check.differences.empty()) html += "<li>no differences</li>\n";
    for (const std::string& line : entry.check.differences) {
      html += "<li>" + render_html_escape(line) + "</li>\n";
    }
    html += "</ul>\n<p class=\"summary\">" + render_html_escape(entry.check.summary) +
            "</p>\n";
    if (entry.check.host_speed_changed) {
      html +=
          "<p class=\"host\">" + render_html_escape(entry.check.host_speed) + "</p>\n";
    }
  }
  html += "<h2>" + render_html_escape(page.table_heading) +
          "</h2>\n<div class=\"scroll\">\n" + render_html_table(page.table) + "</div>\n";
  for (const std::string& note : page.notes) {
    html += "<p class=\"note\">" + render_html_escape(note) + "</p>\n";
  }
  // The pair rows choose the chart: with any present the B/A chart is laid out here from them,
  // otherwise the bars already laid out in page.chart are drawn.
  if (!page.pair.empty()) {
    bool bare_index = false;  // an index row without a verdict of its own
    // The same condition makes render_ratio_svg use index_colour, so the legend mentions teal only
    // when such a row is on the chart.
    for (const PairRow& row : page.pair) bare_index |= row.overall && row.verdict == Verdict::undefined;
    html += "<h2>B/A per test</h2>\n<p class=\"note\">Each dot is " +
            render_html_escape(page.pair_dot) + ", the bar across it " +
            render_html_escape(page.pair_interval) +
            ", coloured by verdict (green faster, red slower, grey "
            "same, amber unstable, purple invalid, blue unresolved" +
            (bare_index ? "; teal an index, which has no verdict" : "") +
            "); the dark line is 1.00. "
            "The axis is logarithmic; an interval without an end cap runs off it.</p>\n"
            "<figure>\n" +
            render_ratio_svg(ratio_chart_layout(page.pair, page.pair_test_level)) +
            "</figure>\n";
  } else {
    html += "<h2>Index per test</h2>\n<p class=\"note\">Each bar is a record's index "
            "for the test; the black line across it is the 95% interval of that index "
            "(half-width over the baseline rate).</p>\n<figure>\n" +
            render_svg(page.chart) + "</figure>\n";
  }
  return render_page(page.title, html);
}

namespace {

// Ratios worth a grid line, tried in this order so 1 and the round ones
// come first; one closer than this to a line already drawn is skipped.
constexpr double ratio_tick_candidates[] = {1,   2,    0.5, 4,   0.25, 10,  0.1,  1.5, 0.8,
                                            1.25, 0.9, 1.1, 3,   5,    20,  0.05, 0.2, 1.05,
                                            0.95, 100, 0.01, 50, 0.02};
constexpr double ratio_tick_spacing = 28.0;  // SVG units between grid lines

}  // namespace

// Places the rows and grid lines of the B/A chart on a logarithmic axis, where a ratio of 2 lies
// as far from 1 as a ratio of 0.5. The first pass over the rows finds the range, and the second
// can place them only after that. test_level is the interval's level as text, shown for rows that
// are not an overall index.
RatioChart ratio_chart_layout(const std::vector<PairRow>& rows, const std::string& test_level) {
  RatioChart chart;
  // The axis holds every ratio and 1.00 with room around it; an interval
  // reaches at most a factor 2 past its ratio before it is cut, so one
  // unresolved test cannot squeeze all the others into a corner.
  double low = 1.0 / 1.1;
  // With no defined ratio at all, these starting values still give an axis from about 0.89 to 1.12
  // around the line at 1.
  double high = 1.1;
  for (const PairRow& row : rows) {
    if (!row.interval.defined) continue;
    const RatioInterval& interval = row.interval;
    // A ratio of 1.2 with an interval of 0.3 to 4.8 asks only for 0.6 to 2.4. If it is the widest
    // row, the axis runs from 0.588 to 2.448 after the margin below, and both ends of the interval
    // are cut.
    low = std::min(low, std::max(interval.low, interval.ratio / 2.0));
    high = std::max(high, std::min(interval.high, interval.ratio * 2.0));
  }
  // Two percent of room at each end keeps a dot or cap at the extreme from sitting right on the
  // edge.
  chart.axis_low = low / 1.02;
  chart.axis_high = high * 1.02;
  const double span = std::log(chart.axis_high / chart.axis_low);
  // Maps axis_low to the left edge of the plot and axis_high to the right edge; equal factors in
  // between take equal distances.
  const auto x_of = [&](double ratio) {
    return ratio_plot_x + std::log(ratio / chart.axis_low) / span * ratio_plot_width;
  };
  std::vector<double> placed;
  for (double tick : ratio_tick_candidates) {
    // The axis reaches at least from 1/1.1 to 1.1 and 1 is the first candidate, so the line at 1
    // is always drawn. A later candidate such as 1.05 gives way if it would fall within 28 units
    // of it.
    if (tick < chart.axis_low || tick > chart.axis_high) continue;
    bool crowded = false;
    for (double x : placed) crowded = crowded || std::fabs(x - x_of(tick)) < ratio_tick_spacing;
    if (crowded) continue;
    placed.push_back(x_of(tick));
    chart.ticks.push_back(tick);
  }
  // Here y is the middle of a row, unlike in the index charts, where a bar's y is its top edge.
  // render_ratio_svg centres bar, caps and dot on it.
  int y = ratio_top + ratio_row_height / 2;
  for (const PairRow& row : rows) {
    RatioRow shown;
    shown.name = row.name;
    shown.verdict = row.verdict;
    shown.overall = row.overall;
    // The interval of an overall index is labelled 95% whatever level the caller names for the
    // tests.
    shown.level = row.overall ? "95%" : test_level;
    shown.y = y;
    y += ratio_row_height;
    // A ratio of 0 has no place on a logarithmic axis, so such a row is shown as having no ratio,
    // even if its interval is defined.
    shown.defined = row.interval.defined && row.interval.ratio > 0.0;
    if (shown.defined) {
      shown.ratio = row.interval.ratio;
      shown.low = row.interval.low;
      shown.high = row.interval.high;
      const double cut_low = std::max(shown.low, chart.axis_low);
      const double cut_high = std::min(shown.high, chart.axis_high);
      // A clipped end lies beyond the axis: the bar then runs to the edge and render_ratio_svg
      // leaves out the cap, so a reader can tell that the interval goes on.
      shown.low_clipped = !(shown.low >= chart.axis_low);
      shown.high_clipped = !(shown.high <= chart.axis_high);
      shown.x_ratio = x_of(std::clamp(shown.ratio, chart.axis_low, chart.axis_high));
      // The ends are taken no further in than the ratio, so the bar always reaches the dot, even
      // where rounding or the clipping would leave it outside.
      shown.x_low = x_of(std::min(cut_low, shown.ratio));
      shown.x_high = x_of(std::max(cut_high, std::min(shown.ratio, chart.axis_high)));
    }
    chart.rows.push_back(shown);
  }
  // After the loop y is the middle of a row that does not exist. Half a row back is the bottom of
  // the last one, and 8 units of margin follow.
  chart.height = y - ratio_row_height / 2 + 8;
  return chart;
}

// Writes the laid-out rows as one SVG element, since they share a single axis. Each row is a group
// with its own title, so hovering anywhere on its shapes gives the full name and the interval.
std::string render_ratio_svg(const RatioChart& chart) {
  const std::string height = std::to_string(chart.height);
  std::string svg =
      "<svg class=\"panel\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
      std::to_string(chart_width) + " " + height + "\" width=\"" +
      std::to_string(chart_width) + "\" height=\"" + height +
      "\" font-family=\"system-ui, sans-serif\" font-size=\"12\" role=\"img\" "
      "aria-label=\"B over A per test with intervals\">\n";
  const double span = std::log(chart.axis_high / chart.axis_low);
  // The same mapping as in ratio_chart_layout, needed again because the ticks are stored as ratios
  // while the rows already carry x positions. The two must stay alike, or the grid lines would no
  // longer match the dots.
  const auto x_of = [&](double ratio) {
    return ratio_plot_x + std::log(ratio / chart.axis_low) / span * ratio_plot_width;
  };
  const std::string rows_top = std::to_string(ratio_top - 4);
  const std::string rows_bottom = std::to_string(chart.height - 4);
  for (double tick : chart.ticks) {
    const std::string x = units(x_of(tick));
    // An exact comparison works because the ticks are copied unchanged from the list of
    // candidates, where 1 is exact.
    const bool one = tick == 1.0;
    svg += "<line x1=\"" + x + "\" y1=\"" + rows_top + "\" x2=\"" + x + "\" y2=\"" +
           rows_bottom + "\" stroke=\"" + (one ? "#333333" : "#e4e4e4") +
           "\" stroke-width=\"" + (one ? "2" : "1") + "\"/>\n";
    svg += "<text x=\"" + x + "\" y=\"16\" font-size=\"11\" fill=\"#555555\" "
           "text-anchor=\"middle\">" +
           (one ? std::string("1.00") : tick_text(tick)) + "</text>\n";
  }
  for (const RatioRow& row : chart.rows) {
    // An overall index that was given no verdict has a colour of its own, which keeps it apart
    // from a test whose ratio is undefined.
    const char* colour = row.overall && row.verdict == Verdict::undefined
                             ? index_colour
                             : verdict_colours[static_cast<int>(row.verdict)];
    const std::string name = render_html_escape(shortened(row.name, 24));
    const std::string verdict = compare_verdict_name(row.verdict);
    const std::string text_y = std::to_string(row.y + 4);
    // The row keeps its name and its place, so the chart lists the same rows as the table. The
    // layout set no x positions for it, so nothing below may run.
    if (!row.defined) {
      svg += "<g><title>" + render_html_escape(row.name) + ": no ratio</title>\n<text x=\"" +
             std::to_string(ratio_plot_x - 8) + "\" y=\"" + text_y +
             "\" text-anchor=\"end\">" + name + "</text>\n<text x=\"" +
             std::to_string(ratio_plot_x + ratio_plot_width + 8) + "\" y=\"" + text_y +
             "\" fill=\"#555555\">n/a</text></g>\n";
      continue;
    }
    svg += "<g><title>" +
           render_html_escape(row.name + ": B/A " + ratio_text(row.ratio) + ", " + row.level +
                              " interval " + ratio_text(row.low) + " to " +
                              ratio_text(row.high) +
                              (row.overall && row.verdict == Verdict::undefined
                                   ? std::string()
                                   : ", " + verdict)) +
           "</title>\n";
    svg += "<text x=\"" + std::to_string(ratio_plot_x - 8) + "\" y=\"" + text_y +
           "\" text-anchor=\"end\">" + name + "</text>\n";
    // At least one unit wide, so that a very narrow interval can still be seen. The half thickness
    // is taken off to centre the bar on the row.
    svg += "<rect x=\"" + units(row.x_low) + "\" y=\"" +
           std::to_string(row.y - ratio_bar_thickness / 2) + "\" width=\"" +
           units(std::max(row.x_high - row.x_low, 1.0)) + "\" height=\"" +
           std::to_string(ratio_bar_thickness) + "\" fill=\"" + colour + "\"/>\n";
    // End caps where the interval ends on the axis.
    for (const auto& [x, clipped] : {std::pair{row.x_low, row.low_clipped},
                                     std::pair{row.x_high, row.high_clipped}}) {
      if (clipped) continue;
      svg += "<rect x=\"" + units(x - 1.0) + "\" y=\"" + std::to_string(row.y - 5) +
             "\" width=\"2\" height=\"10\" fill=\"" + colour + "\"/>\n";
    }
    // Drawn after the bar and caps so that it lies over them; the rounded corners turn the square
    // into a dot.
    svg += "<rect x=\"" + units(row.x_ratio - ratio_dot_size / 2.0) + "\" y=\"" +
           std::to_string(row.y - ratio_dot_size / 2) + "\" width=\"" +
           std::to_string(ratio_dot_size) + "\" height=\"" +
           std::to_string(ratio_dot_size) + "\" rx=\"4\" fill=\"" + colour + "\"/>\n";
    // The figures stand in one column to the right of the plot, wherever the interval ends, and
    // "n/a" uses the same column.
    svg += "<text x=\"" + std::to_string(ratio_plot_x + ratio_plot_width + 8) +
           "\" y=\"" + text_y + "\">" + ratio_text(row.ratio) + "</text></g>\n";
  }
  return svg + "</svg>\n";
}

