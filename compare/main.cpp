// quorvex-compare: reads the command line and hands it to the tool it asks
// for: two or more records, --fleet, --history, --command-file or --run.
#include <string>

#include "compare/common/output.h"
#include "compare/fleet/fleet_render.h"
#include "compare/fleet/history_render.h"
#include "compare/options.h"
#include "compare/paired/paired_command.h"
#include "compare/records/records_command.h"

// Turns the command line into a call of one tool and returns that tool's status as the process's
// own. Parsing comes first: a refused command line yields its problem with the usage and status 1,
// a call for help the usage alone and status 0. Only then is the tool switched on.
int main(int argc, char** argv) {
  CompareOptions options;
  std::string problem;
  if (!compare_parse_options(argc, argv, options, problem)) {
    Outputs usage;
    usage.error = "quorvex-compare: " + problem + "\n" + compare_usage(options.tool);
    output_write(usage);
    return 1;
  }
  if (options.help) {
    Outputs usage;
    usage.output = compare_usage(options.tool);
    output_write(usage);
    return 0;
  }
  switch (options.tool) {
    case CompareTool::paired:
      return paired_command(options.paired, options.csv, options.json, options.html);
    case CompareTool::fleet:
      return fleet_command(options.files, options.csv, options.html);
    case CompareTool::history:
      // The order of the two tests decides nothing: records_tool refuses --csv together with
      // --json.
      return history_command(options.files,
                             options.csv         ? HistoryFormat::csv
                             : options.json_view ? HistoryFormat::json
                                                 : HistoryFormat::text,
                             options.html);
    case CompareTool::command_file:
      return records_command_file(options.command_file);
    // Leaves the switch for the call below it, which needs the two or more files records_tool has
    // checked for.
    case CompareTool::records:
      break;
  }
  return records_command(options.files, options.csv, options.html, options.fail_on);
}
