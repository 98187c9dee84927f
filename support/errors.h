// The error report and the one way a run ends early.
#pragma once

// Writes "ERROR CONDITION\nContext: <context>\nCode: <code>" to standard
// output only; the code is deliberately not followed by a line end.
void print_error_condition(const char* context, int code);

// Ends the process with exit status 1. Lines already written to the output
// file stay there (each was flushed when it was written).
[[noreturn]] void abort_benchmark();
