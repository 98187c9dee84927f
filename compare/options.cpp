// quorvex-compare's command line: picks the tool, then reads its options.
#include "compare/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "compare/common/compare.h"
#include "protocol/worker_protocol.h"

namespace {

// Kept within 80 columns: option names in a 24-column field, their
// descriptions wrapped beside it.
const char* const usage_text =
    "Usage: quorvex-compare [--csv] [--html=FILE] [--fail-on=LIST] RECORD.json\n"
    "                       RECORD.json [RECORD.json ...]\n"
    "       quorvex-compare --fleet [--csv] [--html=FILE] PATH [PATH ...]\n"
    "       quorvex-compare --history [--csv|--json] [--html=FILE] PATH [PATH ...]\n"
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
    "  --history               each machine's records over time (a PATH is a record,\n"
    "                          or a directory of *.json records and of\n"
    "                          subdirectories of them, one round each): the changes\n"
    "                          per test and index, and single-record outliers\n"
    "  --json                  with --history, print the view as JSON\n"
    "  --fail-on=LIST          two records: exit with 4 when a test ends with a\n"
    "                          verdict in LIST (slower, faster, unresolved,\n"
    "                          invalid; comma separated), after every output\n"
    "  --command-file=RECORD   print the settings that repeat the record's run as a\n"
    "                          command file (records of schema 2)\n"
    "  --help                  print this text\n"
    "Exit status: 0 when compared, 1 for bad options or records or an output\n"
    "that cannot be written; 4 for a verdict --fail-on lists; with --fleet or\n"
    "--history, 3 when some records were skipped and the rest shown, 1 when none\n"
    "could be read.\n";

// The ranges and defaults are typed out here, not taken from the code, so a change to a limit in
// parse_paired_number or to a default has to be repeated in this text.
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

// The value of "--name=value", or "" for a bare "--name" (the caller says
// what it needs); false when `argument` is another option.
bool option_value(const std::string& argument, const std::string& name,
                  std::string& value) {
  // The "=" belongs to the prefix so that a longer name does not match: "--jsonl=x" is not taken
  // for "--json".
  const std::string prefix = name + "=";
  // `value` is left alone when the option is another one, so a chain of calls can pass fields of
  // the options directly without wiping what an earlier argument set.
  if (argument.rfind(prefix, 0) != 0 && argument != name) return false;
  // "--html=out.html" gives "out.html"; "--html" and "--html=" both give "", which the callers
  // refuse.
  value = argument.size() > prefix.size() ? argument.substr(prefix.size()) : "";
  return true;
}

// Reads --fail-on's comma-separated verdicts (slower, faster, unresolved,
// invalid) into `listed`, indexed by Verdict; false with the word at fault
// in `bad`.
bool parse_fail_on(const std::string& list, bool listed[7], std::string& bad) {
  // Verdicts outside these four, such as same, are refused even though compare_verdict_name has
  // names for them. `listed` has seven places, so the values cast to an index below must stay
  // under 7.
  const Verdict allowed[] = {Verdict::slower, Verdict::faster, Verdict::unresolved,
                             Verdict::invalid};
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = list.find(',', start);
    // On the last word `comma` is npos and the count is far too large, which substr cuts at the
    // end of the list. For "slower,faster" the first comma is at 6, giving "slower"; the next
    // search starts at 7 and gives "faster".
    const std::string word = list.substr(start, comma - start);
    bool known = false;
    for (Verdict verdict : allowed) {
      if (word == compare_verdict_name(verdict)) {
        // Entries are only ever set, so a repeated word changes nothing and a second --fail-on
        // adds to the first.
        listed[static_cast<int>(verdict)] = true;
        known = true;
      }
    }
    if (!known) {
      bad = word;
      return false;
    }
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

// Puts parse_fail_on's bad word into a full message. `problem` is written only on failure, which
// lets the callers ignore the result and go by whether `problem` is still empty.
bool fail_on_problem(const std::string& list, bool listed[7], std::string& problem) {
  std::string bad;
  if (parse_fail_on(list, listed, bad)) return true;
  problem = "--fail-on= takes verdicts among slower, faster, unresolved and invalid, "
            "comma separated: " + bad;
  return false;
}

// A positive finite number of at most `most`, the whole of `text`.
bool parse_positive(const std::string& text, double most, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an old error would
  // otherwise make a good number fail.
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  // The end test refuses trailing text, as in "5s", and isfinite refuses "inf" and "nan", which
  // strtod reads without an error. `value` has been written by now even when the answer is false,
  // so callers must not use it then.
  return errno == 0 && end == text.c_str() + text.size() && std::isfinite(value) &&
         value > 0.0 && value <= most;
}

// --run picks the paired comparison when it comes before any "--"; after
// it, "--run" is a record's name.
bool paired_requested(int argc, char** argv) {
  // Looks ahead over the whole line before either parser runs, so --run need not come first:
  // "--csv --run A B" is a paired comparison too.
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--run") return true;
    if (argument == "--") return false;
  }
  return false;
}

// One option of two or more records, --fleet or --command-file; false with
// the problem. Records and "--" are taken by the caller.
bool parse_records_option(const std::string& argument, CompareOptions& options,
                          std::string& problem) {
  // Success is judged at the end by `problem` being empty, so it must be empty on entry. Flags are
  // only recorded here; whether they go together is left to records_tool, since a later argument
  // may still change the answer.
  std::string list;
  if (argument == "--fleet") {
    options.fleet_asked = true;
  } else if (argument == "--history") {
    options.history_asked = true;
  } else if (argument == "--json") {
    options.json_view = true;
  } else if (argument.rfind("--json=", 0) == 0) {
    // Here --json is a plain flag, while with --run it takes a file name. This branch tells a user
    // who mixes the two what is wrong instead of calling the option unknown.
    problem = "--json takes no value";
  } else if (argument == "--csv") {
    options.csv = true;
  } else if (argument.rfind("--csv=", 0) == 0) {
    problem = "--csv takes no value";
  } else if (option_value(argument, "--html", options.html)) {
    if (options.html.empty()) problem = "--html= needs a file name";
  } else if (option_value(argument, "--fail-on", list)) {
    fail_on_problem(list, options.fail_on, problem);
  } else if (option_value(argument, "--command-file", options.command_file)) {
    // An empty name has to be refused here, because records_tool takes an empty command_file to
    // mean that the option was not given.
    if (options.command_file.empty()) problem = "--command-file= needs a record file name";
  } else {
    problem = "unknown option " + argument;
  }
  return problem.empty();
}

// Which tool the records' options ask for, once all are read; false with
// the problem when they do not go together.
bool records_tool(CompareOptions& options, std::string& problem) {
  // Tested first because this tool stands alone: its record comes from the option itself, so even
  // one further file is a conflict.
  if (!options.command_file.empty()) {
    if (!options.files.empty() || options.csv || options.fleet_asked ||
        options.history_asked || options.json_view || !options.html.empty()) {
      problem = "--command-file= takes no other records or options";
    }
    // Set even when there is a problem; the caller then gets false and does not run the tool.
    options.tool = CompareTool::command_file;
  } else if (options.json_view && !options.history_asked) {
    // Settled before the views are told apart, so the branches for --fleet and for plain records
    // need not look at json_view again.
    problem = "--json goes with --history";
  } else if (options.history_asked) {
    options.tool = CompareTool::history;
    // The chain reports one problem at most, with clashing options named before missing files.
    if (options.fleet_asked) problem = "--history and --fleet are two views: pick one";
    else if (options.csv && options.json_view) problem = "--csv and --json: pick one";
    else if (options.files.empty()) problem = "--history needs a record or a directory";
  } else if (options.fleet_asked) {
    options.tool = CompareTool::fleet;
    if (options.files.empty()) problem = "--fleet needs a record or a directory";
  } else if (options.files.size() < 2) {
    // No tool is set on this path: options.tool keeps the value it came in with. One record alone
    // has nothing to be compared with.
    problem = "needs at least two records";
  }
  return problem.empty();
}

// Sorts the arguments into records and options in one pass. The two may be mixed in any order, and
// the first bad option ends the reading.
bool parse_records(int argc, char** argv, CompareOptions& options, std::string& problem) {
  bool only_files = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // A lone "-" and an empty argument count as record names. After "--" everything does, so "--
    // -old.json" names the file "-old.json".
    if (only_files || argument.empty() || argument[0] != '-' || argument == "-") {
      options.files.push_back(argument);
    } else if (argument == "--") {
      only_files = true;
    } else if (argument == "--help" || argument == "-h") {
      // Returns before records_tool, so asking for help needs no records. An option refused
      // earlier on the line still wins, as the loop has then ended already.
      options.help = true;
      return true;
    } else if (!parse_records_option(argument, options, problem)) {
      return false;
    }
  }
  return records_tool(options, problem);
}

// One numeric setting of --run; false when `argument` is none of them.
bool parse_paired_number(const std::string& argument, PairedOptions& paired,
                         std::string& problem) {
  // The result tells only whether the name was known. A known name with a bad value also returns
  // true, with `problem` set, so the caller has to check both.
  std::string value;
  if (option_value(argument, "--resolution", value)) {
    double percent = 0.0;
    if (!parse_positive(value, 50.0, percent)) {
      problem = "--resolution= takes a percentage above 0 and at most 50: " + value;
    }
    // Stored as a fraction: "--resolution=2.5" becomes 0.025. After a bad value the result has no
    // meaning, and `problem` keeps it from being used.
    paired.resolution = percent / 100.0;
  } else if (option_value(argument, "--max-seconds", value)) {
    if (!parse_positive(value, 86400.0, paired.max_seconds)) {
      problem = "--max-seconds= takes seconds above 0 and at most 86400: " + value;
    }
  } else if (option_value(argument, "--score-seconds", value)) {
    // The bound comes from the worker protocol, but the message has its figure typed in; the two
    // have to be changed together.
    if (!parse_positive(value, protocol_most_seconds, paired.score_seconds)) {
      problem = "--score-seconds= takes seconds above 0 and at most 3600: " + value;
    }
  } else if (option_value(argument, "--reply-timeout", value)) {
    if (!parse_positive(value, 86400.0, paired.reply_timeout)) {
      problem = "--reply-timeout= takes seconds above 0 and at most 86400: " + value;
    }
  } else if (option_value(argument, "--cpu", value)) {
    double cpu = 0.0;
    if (value == "none") {
      // -1 stands for not pinned, which no CPU number can clash with.
      paired.cpu = -1;
    } else if (value == "0") {
      // Zero needs its own branch because parse_positive accepts only numbers above 0.
      paired.cpu = 0;
    } else if (parse_positive(value, 1048575.0, cpu) && cpu == std::floor(cpu)) {
      // The floor test has ruled out fractions such as 1.5, and the bound of 1048575 fits an int,
      // so the cast loses nothing.
      paired.cpu = static_cast<int>(cpu);
    } else {
      problem = "--cpu= takes a CPU number or none: " + value;
    }
  } else {
    return false;
  }
  return true;
}

// Reads the line in two passes, first for help and then for the settings, and fills in the two
// paths only once everything else has been accepted.
bool parse_paired(int argc, char** argv, CompareOptions& options, std::string& problem) {
  PairedOptions& paired = options.paired;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // Help is looked for first because --run takes the words after it as they are: in "--run
    // --help" the main loop would see a missing build rather than a call for help.
    if (argument == "--help" || argument == "-h") {
      options.help = true;
      return true;
    }
  }
  std::vector<std::string> builds;
  std::string list;
  // The loop stops at the first problem, so that is the one reported and a later argument cannot
  // overwrite it.
  for (int i = 1; i < argc && problem.empty(); ++i) {
    const std::string argument = argv[i];
    if (argument == "--run") {
      // With "--run A" alone, argc is 3 and i + 2 is 3 as well, so the loop ends with `builds`
      // empty and the size check below names the problem.
      if (i + 2 >= argc) break;
      builds = {argv[i + 1], argv[i + 2]};
      // Steps onto B; the loop's own increment then moves past it, so neither path is read as an
      // option.
      i += 2;
    } else if (argument == "-c") {
      // The file name is taken with ++i for the same reason. Files from both forms of -c are kept
      // in the order given.
      if (i + 1 >= argc) problem = "-c needs a command file";
      else paired.command_files.push_back(argv[++i]);
    } else if (argument.rfind("-c", 0) == 0 && argument.rfind("--", 0) != 0) {
      // The name starts after the two characters of "-c", so "-cfast.txt" gives "fast.txt". It
      // cannot be empty, since a bare "-c" was taken by the branch above.
      paired.command_files.push_back(argument.substr(2));
    } else if (argument == "--keep-disturbed") {
      paired.keep_disturbed = true;
    } else if (argument == "--csv") {
      options.csv = true;
    } else if (option_value(argument, "--json", options.json)) {
      if (options.json.empty()) problem = "--json= needs a file name";
    } else if (option_value(argument, "--html", options.html)) {
      if (options.html.empty()) problem = "--html= needs a file name";
    } else if (option_value(argument, "--fail-on", list)) {
      // Goes to the paired options' own list, not to options.fail_on, which serves the records
      // tool.
      fail_on_problem(list, paired.fail_on, problem);
    } else if (!parse_paired_number(argument, paired, problem)) {
      // Reached only when no parser knew the argument, which includes a plain word beyond A and B:
      // this tool takes no list of records.
      problem = "unknown option with --run: " + argument;
    }
  }
  // The check for an earlier problem keeps that message from being replaced by this one.
  if (problem.empty() && builds.size() != 2) {
    problem = "--run needs two quorvex executables, A and B";
  }
  if (!problem.empty()) return false;
  // Indexing is within bounds because exactly two builds were required above.
  paired.path_a = builds[0];
  paired.path_b = builds[1];
  return true;
}

}  // namespace

// Chooses between two separate sets of options, as names such as --json mean different things in
// each. `problem` must be empty on entry, since both parsers read it as their sign of failure.
bool compare_parse_options(int argc, char** argv, CompareOptions& options,
                           std::string& problem) {
  if (paired_requested(argc, argv)) {
    // Set before parsing, so that after a failure or --help the caller's
    // compare_usage(options.tool) picks the text for --run.
    options.tool = CompareTool::paired;
    return parse_paired(argc, argv, options, problem);
  }
  return parse_records(argc, argv, options, problem);
}

// Every tool but the paired one shares the general text, so for those it does not matter how far
// records_tool got in setting the tool.
const char* compare_usage(CompareTool tool) {
  return tool == CompareTool::paired ? paired_usage : usage_text;
}
