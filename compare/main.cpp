// quorvex-compare: reads run records and prints how they compare.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compare/common/compare.h"
#include "compare/fleet/fleet_render.h"
#include "compare/options.h"
#include "compare/paired/paired_main.h"
#include "compare/common/record.h"
#include "compare/common/render.h"

namespace {

// Kept within 80 columns: option names in a 24-column field, their
// descriptions wrapped beside it.
const char* const usage_text =
    "Usage: quorvex-compare [--csv] [--html=FILE] [--fail-on=LIST] RECORD.json\n"
    "                       RECORD.json [RECORD.json ...]\n"
    "       quorvex-compare --fleet [--csv] [--html=FILE] PATH [PATH ...]\n"
    "       quorvex-compare --command-file=RECORD.json\n"
    "       quorvex-compare --run A B [OPTIONS]   (see --run --help)\n"
    "Compares the JSON records of quorvex runs (quorvex --json=FILE).\n"
    "  Two records A and B: one row per test both finished, B's mean over A's with\n"
    "  a 95% interval and a verdict (faster, slower, same, unstable, invalid,\n"
    "  unresolved), then the overall indexes. More records: a table of records by\n"
    "  tests, the first record the baseline. A comparability check comes first.\n"
    "  --csv                   print the table as CSV (the check and the notes then\n"
    "                          go to standard error)\n"
    "  --html=FILE             also write the report as one self-contained HTML\n"
    "                          page\n"
    "  --fleet                 group the records of many machines (a PATH is a\n"
    "                          record or a directory of *.json records) and name\n"
    "                          the machines slower than their siblings\n"
    "  --fail-on=LIST          two records: exit with 4 when a test ends with a\n"
    "                          verdict in LIST (slower, faster, unresolved,\n"
    "                          invalid; comma separated), after every output\n"
    "  --command-file=RECORD   print the settings that repeat the record's run as a\n"
    "                          command file (records of schema 2)\n"
    "  --help                  print this text\n"
    "Exit status: 0 when compared, 1 for bad options or records or an output\n"
    "that cannot be written; 4 for a verdict --fail-on lists; with --fleet, 3\n"
    "when some records were skipped and the rest shown, 1 when none could be\n"
    "read.\n";

struct Options {
  bool fail_on[7] = {};  // --fail-on, indexed by Verdict
  bool csv = false;
  bool fleet = false;
  std::string html;
  std::string command_file;
  std::vector<std::string> files;
};

int usage_error(const std::string& problem) {
  std::fprintf(stderr, "quorvex-compare: %s\n%s", problem.c_str(), usage_text);
  return 1;
}

int fail(const std::string& problem) {
  std::fprintf(stderr, "quorvex-compare: %s\n", render_printable(problem).c_str());
  return 1;
}

// Prints the settings that repeat a record's run, one KEYWORD=value line each.
int print_command_file(const std::string& path) {
  Record record;
  std::string error;
  if (!record_load(path, record, error)) return fail(error);
  if (record.schema < 2) {
    return fail(path + ": has record schema " + std::to_string(record.schema) +
                ", which does not keep the settings that repeat its run (schema 2 does)");
  }
  if (!record.has_repeat) {
    return fail(path + ": keeps no settings that repeat its run (settings.repeat is null)");
  }
  std::string text;
  bool repeats_host_setting = false;
  for (const SettingValue& entry : record.result.repeat) {
    text += entry.keyword + "=" + entry.value + "\n";
    repeats_host_setting |= entry.keyword == "RECORDHOST";
  }
  // The repeat list holds what changes the work; RECORDHOST does not, yet a
  // run repeated from an anonymous record must stay anonymous.
  for (const SettingValue& entry : record.result.settings) {
    if (!repeats_host_setting && entry.keyword == "RECORDHOST" && entry.value == "F") {
      text += "RECORDHOST=F\n";
    }
  }
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  return std::ferror(stdout) ? fail(std::string("cannot write standard output: ") +
                                    std::strerror(errno))
                             : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (paired_requested(argc, argv)) return paired_main(argc, argv);
  Options options;
  bool only_files = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (only_files || argument.empty() || argument[0] != '-' || argument == "-") {
      options.files.push_back(argument);
    } else if (argument == "--") {
      only_files = true;
    } else if (argument == "--help" || argument == "-h") {
      std::fputs(usage_text, stdout);
      return 0;
    } else if (argument == "--fleet") {
      options.fleet = true;
    } else if (argument == "--csv") {
      options.csv = true;
    } else if (argument.rfind("--csv=", 0) == 0) {
      return usage_error("--csv takes no value");
    } else if (option_value(argument, "--html", options.html)) {
      if (options.html.empty()) return usage_error("--html= needs a file name");
    } else if (std::string list; option_value(argument, "--fail-on", list)) {
      std::string bad;
      if (!parse_fail_on(list, options.fail_on, bad)) {
        return usage_error("--fail-on= takes verdicts among slower, faster, unresolved and "
                           "invalid, comma separated: " +
                           bad);
      }
    } else if (option_value(argument, "--command-file", options.command_file)) {
      if (options.command_file.empty()) {
        return usage_error("--command-file= needs a record file name");
      }
    } else {
      return usage_error("unknown option " + argument);
    }
  }
  if (!options.command_file.empty()) {
    if (!options.files.empty() || options.csv || options.fleet ||
        !options.html.empty()) {
      return usage_error("--command-file= takes no other records or options");
    }
    return print_command_file(options.command_file);
  }
  if (options.fleet) {
    if (options.files.empty()) {
      return usage_error("--fleet needs a record or a directory");
    }
    return fleet_command(options.files, options.csv, options.html);
  }
  if (options.files.size() < 2) return usage_error("needs at least two records");

  std::vector<Record> records(options.files.size());
  for (std::size_t i = 0; i < options.files.size(); ++i) {
    std::string error;
    if (!record_load(options.files[i], records[i], error)) {
      return fail(error);
    }
  }
  compare_unique_labels(records);
  for (std::size_t i = 1; i < records.size(); ++i) {
    if (compare_common_tests(records[0], records[i]).empty()) {
      std::fprintf(stderr, "quorvex-compare: %s and %s have no finished test in common\n",
                   render_printable(records[0].path).c_str(),
                   render_printable(records[i].path).c_str());
      return 1;
    }
  }

  HtmlPage page;
  std::vector<const Record*> shown;
  std::vector<std::string> names;
  if (records.size() == 2) {
    const Record& a = records[0];
    const Record& b = records[1];
    shown = {&a, &b};
    names = {"A: " + a.label, "B: " + b.label};
    page.title = "Quorvex: " + b.label + " (B) against " + a.label + " (A)";
    const Comparability check = compare_check(a, b, "A", "B");
    page.checks.push_back({"B against A", check});
    page.table_heading = "B's mean over A's, with its 95% interval";
    page.pair = compare_pair(a, b, check.host_speed_ratio);
    page.table = render_pair_table(page.pair);
    page.notes = compare_pair_notes(page.pair, check.host_speed_ratio);
  } else {
    const FleetTable fleet = compare_fleet(records);
    for (std::size_t position : fleet.order) {
      shown.push_back(&records[position]);
      names.push_back(records[position].label + (position == 0 ? " (baseline)" : ""));
    }
    page.title = "Quorvex: " + std::to_string(records.size()) + " records against " +
                 records[0].label;
    for (std::size_t i = 1; i < records.size(); ++i) {
      page.checks.push_back(
          {records[i].label + " against " + records[0].label,
           compare_check(records[0], records[i], records[0].label, records[i].label)});
    }
    page.table_heading = "Index per test, by integer index (first record the baseline)";
    page.table = render_fleet_table(records, fleet);
  }
  page.records = render_records_table(shown, names);

  std::string checks;
  for (const HtmlPage::Check& entry : page.checks) {
    checks += render_check_text("Comparability: " + entry.heading, entry.check) + "\n";
  }
  std::string notes;
  for (const std::string& note : page.notes) notes += "  " + render_printable(note) + "\n";
  if (options.csv) {
    std::fputs(checks.c_str(), stderr);
    std::fputs(notes.c_str(), stderr);
    std::fputs(render_csv(page.table).c_str(), stdout);
  } else {
    std::printf("Records\n%s\n%s%s\n%s%s%s", render_text(page.records, "  ").c_str(),
                checks.c_str(), render_printable(page.table_heading).c_str(),
                render_text(page.table, "  ").c_str(), notes.empty() ? "" : "\n",
                notes.c_str());
  }
  if (!options.html.empty()) {
    std::vector<std::string> labels;
    for (const Record* record : shown) labels.push_back(record->label);
    if (records.size() != 2) page.chart = chart_layout(shown, labels);
    std::string error;
    if (!render_write_file(options.html, render_html(page), error)) {
      return fail("cannot write the page " + options.html + ": " + error);
    }
  }
  std::fflush(stdout);
  if (std::ferror(stdout)) return 1;
  // Only the test rows of two records have verdicts to gate on.
  if (records.size() == 2) {
    for (const PairRow& row : page.pair) {
      if (!row.overall && options.fail_on[static_cast<int>(row.verdict)]) return fail_on_status;
    }
  }
  return 0;
}
