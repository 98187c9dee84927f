// quorvex-compare --run A B: the paired comparison run with its settings,
// and its outputs (table or CSV, JSON record, page).
#include "compare/paired/paired_command.h"

#include <unistd.h>

#include <algorithm>
#include <string>

#include "compare/common/output.h"
#include "compare/paired/paired_output.h"
#include "support/affinity.h"

namespace {

// The table or CSV (with the check and notes on standard error), the
// record and the page, as asked.
Outputs paired_outputs(const PairedResult& result, const PairedOptions& options,
                       bool csv, const std::string& json, const std::string& html) {
  const HtmlPage page = paired_page(result);
  const std::string check =
      render_check_text("Comparability: B against A", page.checks[0].check);
  std::string notes;
  for (const std::string& note : page.notes) notes += "  " + render_printable(note) + "\n";
  Outputs outputs;
  if (csv) {
    outputs.error = check + "\n" + notes;
    outputs.output = render_csv(page.table);
  } else {
    outputs.output = "Builds\n" + render_text(page.records, "  ") + "\n" + check + "\n" +
                     page.table_heading + "\n" + render_text(page.table, "  ") + "\n" + notes;
  }
  if (!json.empty()) {
    outputs.files.push_back({"record", json, paired_json(result, options.command_files)});
  }
  if (!html.empty()) outputs.files.push_back({"page", html, render_html(page)});
  return outputs;
}

}  // namespace

int paired_command(const PairedOptions& options, bool csv, const std::string& json,
                   const std::string& html) {
  // A CPU outside this process's mask would not pin the workers at all.
  if (options.cpu >= 0) {
    const std::vector<int> cpus = affinity_cpus();
    if (!cpus.empty() && std::find(cpus.begin(), cpus.end(), options.cpu) == cpus.end()) {
      return output_fail("--cpu=" + std::to_string(options.cpu) +
                         " is not a CPU this process may use (" + affinity_cpus_text(cpus) +
                         ")");
    }
  }
  PairedProgress progress;
  progress.show = isatty(STDERR_FILENO) != 0;
  PairedResult result;
  const PairedOutcome outcome = paired_run(options, progress, result);
  if (!outcome.message.empty()) output_fail(outcome.message);
  // A refusal before any test has nothing to show; a run that stopped
  // early shows and records what finished.
  if (outcome.status != 0 && result.tests.empty()) return outcome.status;

  int status = outcome.status;
  const int written = output_write(paired_outputs(result, options, csv, json, html));
  if (status == 0) status = written;
  if (status == 0) {
    for (const PairedTest& test : result.tests) {
      if (options.fail_on[static_cast<int>(test.verdict)]) status = fail_on_status;
    }
  }
  return status;
}
