/*
 * Turns a list of run records into a comparison report, or one record into the settings lines that
 * repeat its run. For a comparison, the records are loaded and checked first, then a single
 * HtmlPage is filled by one of two builders: one for exactly two records, one for any other count.
 * The terminal text, the CSV and the HTML file are all rendered from that page, so they show the
 * same table. The lists of shown records and their names come from the builder, which must
 * therefore run before the records table is rendered.
 */
#include "compare/records/records_command.h"

#include "compare/common/compare.h"
#include "compare/common/output.h"
#include "compare/common/record.h"
#include "compare/common/render.h"

namespace {

// Loads every record and checks each shares a finished test with the
// first; false after saying what is wrong.
bool load_records(const std::vector<std::string>& paths, std::vector<Record>& records) {
  // Sized once, before loading: the page builders later keep pointers to these elements, and
  // another resize could leave them dangling.
  records.resize(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::string error;
    if (!record_load(paths[i], records[i], error)) {
      output_fail(error);
      return false;
    }
  }
  compare_unique_labels(records);
  // Compares with the first record only, so two later records may share no test with each other. A
  // single record skips the loop and passes.
  for (std::size_t i = 1; i < records.size(); ++i) {
    if (compare_common_tests(records[0], records[i]).empty()) {
      output_fail(records[0].path + " and " + records[i].path +
                  " have no finished test in common");
      return false;
    }
  }
  return true;
}

// Two records: B against A, one row per test with its verdict.
void pair_page(const std::vector<Record>& records, HtmlPage& page,
               std::vector<const Record*>& shown, std::vector<std::string>& names) {
  const Record& a = records[0];
  const Record& b = records[1];
  shown = {&a, &b};
  names = {"A: " + a.label, "B: " + b.label};
  page.title = "Quorvex: " + b.label + " (B) against " + a.label + " (A)";
  const Comparability check = compare_check(a, b, "A", "B");
  page.checks.push_back({"B against A", check});
  page.table_heading = "B's mean over A's, with its 95% interval";
  // The speed ratio found by the check feeds both the pairing and the notes, so the check has to
  // come first.
  page.pair = compare_pair(a, b, check.host_speed_ratio);
  page.table = render_pair_table(page.pair);
  page.notes = compare_pair_notes(page.pair, check.host_speed_ratio);
}

// More records: the table of records by tests, the first the baseline.
void index_page(const std::vector<Record>& records, HtmlPage& page,
                std::vector<const Record*>& shown, std::vector<std::string>& names) {
  const IndexTable table = compare_index_table(records);
  std::vector<std::string> labels;
  for (std::size_t position : table.order) {
    shown.push_back(&records[position]);
    // A position is the record's place on the command line, not its table row, so the baseline
    // mark stays with the first path wherever the order puts it. The chart gets the plain labels.
    names.push_back(records[position].label + (position == 0 ? " (baseline)" : ""));
    labels.push_back(records[position].label);
  }
  page.chart = chart_layout(shown, labels);
  page.title = "Quorvex: " + std::to_string(records.size()) + " records against " +
               records[0].label;
  for (std::size_t i = 1; i < records.size(); ++i) {
    page.checks.push_back(
        {records[i].label + " against " + records[0].label,
         compare_check(records[0], records[i], records[0].label, records[i].label)});
  }
  page.table_heading = "Index per test, by integer index (first record the baseline)";
  page.table = render_index_table(records, table);
}

// The terminal report or the CSV (with the checks and notes on standard
// error), and the page.
Outputs records_outputs(const HtmlPage& page, bool csv, const std::string& html) {
  std::string checks;
  for (const HtmlPage::Check& entry : page.checks) {
    checks += render_check_text("Comparability: " + entry.heading, entry.check) + "\n";
  }
  std::string notes;
  for (const std::string& note : page.notes) notes += "  " + render_printable(note) + "\n";
  Outputs outputs;
  if (csv) {
    // Keeps standard output to the table alone, so it can be piped as CSV.
    outputs.error = checks + notes;
    outputs.output = render_csv(page.table);
  } else {
    outputs.output = "Records\n" + render_text(page.records, "  ") + "\n" + checks +
                     render_printable(page.table_heading) + "\n" +
                     render_text(page.table, "  ") + (notes.empty() ? "" : "\n") + notes;
  }
  if (!html.empty()) outputs.files.push_back({"page", html, render_html(page)});
  return outputs;
}

}  // namespace

// Needs at least one path, because the index page reads the first record. Returns 1 when loading
// fails, the write's own status when that is not 0, fail_on_status when a verdict is gated, and
// otherwise 0. `fail_on` is indexed by the verdict's numeric value, which must stay within 0 to 6.
int records_command(const std::vector<std::string>& paths, bool csv,
                    const std::string& html, const bool fail_on[7]) {
  std::vector<Record> records;
  if (!load_records(paths, records)) return 1;
  HtmlPage page;
  std::vector<const Record*> shown;
  std::vector<std::string> names;
  if (records.size() == 2) {
    pair_page(records, page, shown, names);
  } else {
    index_page(records, page, shown, names);
  }
  page.records = render_records_table(shown, names);
  // Written before the gate, so a run that fails on a verdict still delivers its full report; a
  // failed write takes precedence over the gate.
  if (const int status = output_write(records_outputs(page, csv, html)); status != 0) {
    return status;
  }
  // Only the test rows of two records have verdicts to gate on.
  for (const PairRow& row : page.pair) {
    if (!row.overall && fail_on[static_cast<int>(row.verdict)]) return fail_on_status;
  }
  return 0;
}

int records_command_file(const std::string& path) {
  Record record;
  std::string error;
  if (!record_load(path, record, error)) return output_fail(error);
  // Tested before has_repeat, which is false for schema 1 too: the other order would blame a null
  // field the old schema never had.
  if (record.schema < 2) {
    return output_fail(path + ": has record schema " + std::to_string(record.schema) +
                       ", which does not keep the settings that repeat its run (schema 2 "
                       "does)");
  }
  if (!record.has_repeat) {
    return output_fail(path +
                       ": keeps no settings that repeat its run (settings.repeat is null)");
  }
  std::string text;
  bool repeats_host_setting = false;
  for (const SettingValue& entry : record.result.repeat) {
    text += entry.keyword + "=" + entry.value + "\n";
    // Set by any value of RECORDHOST, so the loop below never adds a second line for it. That
    // needs the whole repeat list read first.
    repeats_host_setting |= entry.keyword == "RECORDHOST";
  }
  // The repeat list holds what changes the work; RECORDHOST does not, yet a
  // run repeated from an anonymous record must stay anonymous.
  for (const SettingValue& entry : record.result.settings) {
    // With a repeat list of only A=1 and RECORDHOST=F among the settings, the output is A=1
    // followed by RECORDHOST=F; with any other value it is A=1 alone.
    if (!repeats_host_setting && entry.keyword == "RECORDHOST" && entry.value == "F") {
      text += "RECORDHOST=F\n";
    }
  }
  Outputs outputs;
  outputs.output = text;
  outputs.name_output_failure = true;
  return output_write(outputs);
}
