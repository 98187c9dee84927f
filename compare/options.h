// quorvex-compare's command line: which tool the options ask for, and each
// tool's settings, read in one place; main hands them over.
#pragma once

#include <string>
#include <vector>

#include "compare/paired/paired_run.h"

enum class CompareTool {
  records,       // two or more records
  fleet,         // --fleet
  history,       // --history
  command_file,  // --command-file=RECORD
  paired,        // --run A B
};

struct CompareOptions {
  CompareTool tool = CompareTool::records;
  bool help = false;       // print the tool's usage text and stop
  bool fail_on[7] = {};    // records: --fail-on, indexed by Verdict
  bool csv = false;
  bool json_view = false;
  bool fleet_asked = false, history_asked = false;  // --fleet, --history given  // --history --json: the view as JSON on standard output
  std::string html, json;  // output files; "" when not asked for
  std::string command_file;
  std::vector<std::string> files;  // records, or the fleet's or history's paths
  PairedOptions paired;            // --run's settings (its --fail-on among them)
};

// Reads the command line into `options`; false with what is wrong in
// `problem` (options.tool then says whose usage text to show).
bool compare_parse_options(int argc, char** argv, CompareOptions& options,
                           std::string& problem);

// The usage text of a tool (--run's for paired, the records' otherwise).
const char* compare_usage(CompareTool tool);
