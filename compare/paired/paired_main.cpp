// quorvex-compare --run A B: options of the paired comparison, the run,
// and its outputs (table or CSV, JSON record, page).
#include "compare/paired/paired_main.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compare/options.h"
#include "compare/paired/paired_output.h"
#include "support/affinity.h"
#include "protocol/worker_protocol.h"

namespace {

// Turns the arguments of a paired comparison into PairedOptions, runs it, and prints or saves what
// it found. paired_requested only looks for --run; paired_main then parses the arguments itself,
// checks the chosen CPU, calls paired_run and builds one HtmlPage that feeds the terminal text as
// well as the page file. Bad options leave through usage_error before a worker is started. The
// exit status is settled in a fixed order: the run's own status, then failed writes, then
// --fail-on. The usage text below spells out defaults, limits and exit statuses that the code
// keeps elsewhere, so a change to one needs the other changed too.
const char* const paired_usage =
    "Usage: quorvex-compare --run A B [-cFILE ...] [--resolution=PCT]\n"
    "                       [--max-seconds=S] [--score-seconds=S] [--cpu=N|none]\n"
    "                       [--reply-timeout=S] [--keep-disturbed] [--csv]\n"
    "                       [--json=FILE] [--html=FILE] [--fail-on=LIST]\n"
    "Runs two quorvex executables A and B as workers and compares them in blocks\n"
    "of interleaved scores (A B B A, B A A B) until each test is decided: faster,\n"
    "slower, same (within twice the resolution) or unresolved (its time ran out).\n"
    "  -cFILE, -c FILE         a command file given to both workers (tests, sizes)\n"
    "  --resolution=PCT        r in percent (default 1): a difference of 2r is\n"
    "                          found, and same means within 2r\n"
    "  --max-seconds=S         each test's share of the time in seconds (default\n"
    "                          55); time left unused goes to later tests and\n"
    "                          then to tests still undecided\n"
    "  --score-seconds=S       timed seconds per score (default 0.5)\n"
    "  --cpu=N|none            the CPU both workers are pinned to (default: the\n"
    "                          first this process may use that no other paired\n"
    "                          run holds); none: not pinned\n"
    "  --reply-timeout=S       the deadline for every reply of a worker (default:\n"
    "                          30 s, 600 s to validate or calibrate, 120 s and 4\n"
    "                          times the score seconds for a score)\n"
    "  --keep-disturbed        use blocks with a disturbed score, or unsteady\n"
    "                          ones, instead of repeating them\n"
    "  --csv, --json=FILE, --html=FILE   as for records\n"
    "  --fail-on=LIST          exit with 4 when a test ends with a verdict in LIST\n"
    "                          (slower, faster, unresolved, invalid; comma\n"
    "                          separated), after every output is written\n"
    "Exit status: 0 when compared, 1 for bad options, builds that do not do the\n"
    "same work or fail their self-validation, a worker that fails, or an output\n"
    "that cannot be written; 4 for a verdict --fail-on lists; 130 after SIGINT,\n"
    "143 after SIGTERM.\n";

// Prints to standard error, so a bad option never mixes with a table or CSV on standard output,
// and returns the exit status so that callers can return it directly.
int usage_error(const std::string& problem) {
  std::fprintf(stderr, "quorvex-compare: %s\n%s", problem.c_str(), paired_usage);
  return 1;
}

// A positive finite number of at most `most`, the whole of `text`.
bool parse_positive(const std::string& text, double most, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtod sets errno on overflow but never clears it, so a value left by an earlier call would
  // refuse a good number.
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  // The end pointer must reach the end of the text, which refuses "5s"; 1e999 fails on errno, and
  // "inf" and "nan" fail isfinite. `value` is written even when the answer is false, so callers
  // must not use it then.
  return errno == 0 && end == text.c_str() + text.size() && std::isfinite(value) &&
         value > 0.0 && value <= most;
}

// What to write and where. An empty name means that file was not asked for, which is why an empty
// --json= or --html= is refused during parsing. csv changes only the form of the terminal output.
struct Outputs {
  bool csv = false;
  std::string json, html;
};

}  // namespace

// Compares whole arguments without parsing them, so a --run that is really the value of -c counts
// as well; paired_main reports that case.
bool paired_requested(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--run") == 0) return true;
    if (std::strcmp(argv[i], "--") == 0) return false;
  }
  return false;
}

int paired_main(int argc, char** argv) {
  PairedOptions options;
  Outputs outputs;
  std::vector<std::string> builds;
  // Help is looked for over all arguments first, so it is printed with status 0 even when an
  // earlier option is wrong.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(paired_usage, stdout);
      return 0;
    }
  }
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    std::string value;
    if (argument == "--run") {
      // Both paths must follow: for "--run A B" argc is 4 and i + 2 is 3, which passes; with B
      // left out argc is 3 and it is refused.
      if (i + 2 >= argc)
        return usage_error("--run needs two quorvex executables, A and B");
      // Assigned, not appended, so a repeated --run replaces the earlier pair, while repeated
      // command files add up in the order given.
      builds = {argv[i + 1], argv[i + 2]};
      i += 2;
    } else if (argument == "-c") {
      if (i + 1 >= argc) return usage_error("-c needs a command file");
      options.command_files.push_back(argv[++i]);
    } else if (argument.rfind("-c", 0) == 0 && argument.rfind("--", 0) != 0) {
      options.command_files.push_back(argument.substr(2));
    } else if (argument == "--keep-disturbed") {
      options.keep_disturbed = true;
    } else if (argument == "--csv") {
      outputs.csv = true;
    } else if (option_value(argument, "--json", outputs.json)) {
      if (outputs.json.empty()) return usage_error("--json= needs a file name");
    } else if (option_value(argument, "--html", outputs.html)) {
      if (outputs.html.empty()) return usage_error("--html= needs a file name");
    } else if (option_value(argument, "--resolution", value)) {
      // Parsed into a local because the option is a percentage and the setting a fraction: "2" is
      // stored as 0.02.
      double percent = 0.0;
      if (!parse_positive(value, 50.0, percent)) {
        return usage_error("--resolution= takes a percentage above 0 and at most 50: " +
                           value);
      }
      options.resolution = percent / 100.0;
    } else if (option_value(argument, "--max-seconds", value)) {
      if (!parse_positive(value, 86400.0, options.max_seconds)) {
        return usage_error("--max-seconds= takes seconds above 0 and at most 86400: " +
                           value);
      }
    } else if (option_value(argument, "--score-seconds", value)) {
      // The limit checked is protocol_most_seconds while the message spells the number out, so the
      // two must be changed together.
      if (!parse_positive(value, protocol_most_seconds, options.score_seconds)) {
        return usage_error("--score-seconds= takes seconds above 0 and at most 3600: " +
                           value);
      }
    } else if (option_value(argument, "--reply-timeout", value)) {
      if (!parse_positive(value, 86400.0, options.reply_timeout)) {
        return usage_error("--reply-timeout= takes seconds above 0 and at most 86400: " +
                           value);
      }
    } else if (option_value(argument, "--cpu", value)) {
      double cpu = 0.0;
      if (value == "none") {
        options.cpu = -1;
      } else if (value == "0") {
        // Zero needs its own case because parse_positive refuses it.
        options.cpu = 0;
      } else if (parse_positive(value, 1048575.0, cpu) && cpu == std::floor(cpu)) {
        // The floor test lets only whole numbers through, so 3.5 is refused, and the limit of
        // 1048575 keeps the cast within int.
        options.cpu = static_cast<int>(cpu);
      } else {
        return usage_error("--cpu= takes a CPU number or none: " + value);
      }
    } else if (option_value(argument, "--fail-on", value)) {
      std::string bad;
      if (!parse_fail_on(value, options.fail_on, bad)) {
        return usage_error("--fail-on= takes verdicts among slower, faster, unresolved and "
                           "invalid, comma separated: " +
                           bad);
      }
    } else {
      return usage_error("unknown option with --run: " + argument);
    }
  }
  // Reached with no builds when --run was taken as a value, as in "-c --run".
  if (builds.size() != 2)
    return usage_error("--run needs two quorvex executables, A and B");
  options.path_a = builds[0];
  options.path_b = builds[1];
  // A CPU outside this process's mask would not pin the workers at all.
  if (options.cpu >= 0) {
    const std::vector<int> cpus = affinity_cpus();
    // An empty list skips the check, so the run is refused only when there is a list to compare
    // with.
    if (!cpus.empty() && std::find(cpus.begin(), cpus.end(), options.cpu) == cpus.end()) {
      std::fprintf(stderr, "quorvex-compare: --cpu=%d is not a CPU this process may use (%s)\n",
                   options.cpu, affinity_cpus_text(cpus).c_str());
      return 1;
    }
  }

  PairedProgress progress;
  // Progress is shown only on a terminal, which keeps it out of redirected error output.
  progress.show = isatty(STDERR_FILENO) != 0;
  PairedResult result;
  const PairedOutcome outcome = paired_run(options, progress, result);
  // The message is printed whatever the status, and the outputs below still follow if some tests
  // finished.
  if (!outcome.message.empty()) {
    std::fprintf(stderr, "quorvex-compare: %s\n",
                 render_printable(outcome.message).c_str());
  }
  // A refusal before any test has nothing to show; a run that stopped
  // early shows and records what finished.
  if (outcome.status != 0 && result.tests.empty()) return outcome.status;

  // Built even without --html, because the check, notes and tables printed below are taken from
  // it.
  const HtmlPage page = paired_page(result);
  const std::string check =
      render_check_text("Comparability: B against A", page.checks[0].check);
  std::string notes;
  for (const std::string& note : page.notes)
    notes += "  " + render_printable(note) + "\n";
  if (outputs.csv) {
    // With --csv, standard output carries the CSV alone and can be piped; the check and notes go
    // to standard error.
    std::fputs((check + "\n" + notes).c_str(), stderr);
    std::fputs(render_csv(page.table).c_str(), stdout);
  } else {
    std::printf("Builds\n%s\n%s\n%s\n%s\n%s", render_text(page.records, "  ").c_str(),
                check.c_str(), page.table_heading.c_str(),
                render_text(page.table, "  ").c_str(), notes.c_str());
  }
  // Pushes buffered text out now, so that a full disk or closed output shows up in the ferror test
  // below.
  std::fflush(stdout);
  int status = outcome.status;
  std::string error;
  // A failed record does not stop the page from being tried. Either failure turns only a status of
  // 0 into 1, so a run that ended with 130 still returns 130.
  if (!outputs.json.empty() &&
      !render_write_file(outputs.json, paired_json(result, options.command_files), error)) {
    std::fprintf(stderr, "quorvex-compare: cannot write the record %s: %s\n",
                 render_printable(outputs.json).c_str(), error.c_str());
    if (status == 0) status = 1;
  }
  if (!outputs.html.empty() && !render_write_file(outputs.html, render_html(page), error)) {
    std::fprintf(stderr, "quorvex-compare: cannot write the page %s: %s\n",
                 render_printable(outputs.html).c_str(), error.c_str());
    if (status == 0) status = 1;
  }
  if (std::ferror(stdout) && status == 0) status = 1;
  // --fail-on comes last and only over a status of 0, so its status also tells a caller that the
  // run and its outputs succeeded. One listed verdict is enough.
  if (status == 0) {
    for (const PairedTest& test : result.tests) {
      if (options.fail_on[static_cast<int>(test.verdict)]) status = fail_on_status;
    }
  }
  return status;
}
