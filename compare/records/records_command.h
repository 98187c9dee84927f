// quorvex-compare RECORD.json RECORD.json ...: two records compared test by
// test, or more records as a table of records by tests; and
// --command-file=RECORD, the settings that repeat a record's run.
#pragma once

#include <string>
#include <vector>

// Compares the records at `paths` (at least two): the table or CSV (`csv`),
// the page to `html` when it is not empty; `fail_on` (indexed by Verdict)
// gates two records' test verdicts. Returns the exit status.
int records_command(const std::vector<std::string>& paths, bool csv,
                    const std::string& html, const bool fail_on[7]);

// Prints the settings that repeat the record's run, one KEYWORD=value line
// each. Returns the exit status.
int records_command_file(const std::string& path);
