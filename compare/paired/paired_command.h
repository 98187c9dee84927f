// quorvex-compare --run: the paired comparison with its outputs.
#pragma once

#include <string>

#include "compare/paired/paired_run.h"

// Runs the comparison of `options` and writes its outputs: the table or CSV
// (`csv`), the record to `json` and the page to `html` when they are not
// empty. Returns the exit status.
int paired_command(const PairedOptions& options, bool csv, const std::string& json,
                   const std::string& html);
