// quorvex-compare: reads run records and prints how they compare.
#include <cstdio>
#include <string>
#include <vector>

#include "compare/compare.h"
#include "compare/record.h"
#include "compare/render.h"

namespace {

const char* const usage_text =
    "Usage: quorvex-compare [--csv] [--html=FILE] RECORD.json RECORD.json [RECORD.json "
    "...]\n"
    "Compares the JSON records of quorvex runs (quorvex --json=FILE).\n"
    "  Two records A and B: one row per test both finished, B's mean over A's with\n"
    "  a 95% interval and a verdict (faster, slower, same, unstable), then the\n"
    "  overall indexes. More records: a table of records by tests, the first record\n"
    "  the baseline. A comparability check comes first.\n"
    "  --csv        print the table as CSV (the check then goes to standard error)\n"
    "  --html=FILE  also write the report as one self-contained HTML page\n"
    "  --help       print this text\n"
    "Exit status: 0 when compared, 1 for bad options or records.\n";

struct Options {
  bool csv = false;
  std::string html;
  std::vector<std::string> files;
};

int usage_error(const std::string& problem) {
  std::fprintf(stderr, "quorvex-compare: %s\n%s", problem.c_str(), usage_text);
  return 1;
}

// Each label once: a name shared by two records becomes their path.
void make_labels_unique(std::vector<Record>& records) {
  const auto count = [&](const std::string& label) {
    int times = 0;
    for (const Record& record : records) times += record.label == label;
    return times;
  };
  std::vector<bool> shared;
  for (const Record& record : records) shared.push_back(count(record.label) > 1);
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!shared[i]) continue;
    std::string path = records[i].path;
    if (path.size() > 5 && path.compare(path.size() - 5, 5, ".json") == 0) {
      path.erase(path.size() - 5);
    }
    records[i].label = path;
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    int copy = 1;
    const std::string label = records[i].label;
    while (count(records[i].label) > 1) {
      records[i].label = label + " #" + std::to_string(++copy);
    }
  }
}

bool write_file(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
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
    } else if (argument == "--csv") {
      options.csv = true;
    } else if (argument.rfind("--html=", 0) == 0 && argument.size() > 7) {
      options.html = argument.substr(7);
    } else {
      return usage_error("unknown option " + argument);
    }
  }
  if (options.files.size() < 2) return usage_error("needs at least two records");

  std::vector<Record> records(options.files.size());
  for (std::size_t i = 0; i < options.files.size(); ++i) {
    std::string error;
    if (!record_load(options.files[i], records[i], error)) {
      std::fprintf(stderr, "quorvex-compare: %s\n", render_printable(error).c_str());
      return 1;
    }
  }
  make_labels_unique(records);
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
    page.checks.push_back({"B against A", compare_check(a, b, "A", "B")});
    page.table_heading = "B's mean over A's, with its 95% interval";
    page.table = render_pair_table(compare_pair(a, b));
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
  if (options.csv) {
    std::fputs(checks.c_str(), stderr);
    std::fputs(render_csv(page.table).c_str(), stdout);
  } else {
    std::printf("Records\n%s\n%s%s\n%s", render_text(page.records, "  ").c_str(),
                checks.c_str(), render_printable(page.table_heading).c_str(),
                render_text(page.table, "  ").c_str());
  }
  if (!options.html.empty()) {
    std::vector<std::string> labels;
    for (const Record* record : shown) labels.push_back(record->label);
    page.chart = chart_layout(shown, labels);
    if (!write_file(options.html, render_html(page))) {
      std::fprintf(stderr, "quorvex-compare: cannot write %s\n",
                   render_printable(options.html).c_str());
      return 1;
    }
  }
  std::fflush(stdout);
  return std::ferror(stdout) ? 1 : 0;
}
