// The error report and the one way a run ends early.
#pragma once

// Writes "ERROR CONDITION", "Context: <context>" and "Code: <code>" as three
// whole lines to standard output only (a console message).
void print_error_condition(const char* context, int code);

// Called once by abort_benchmark before the process ends, with the text of
// the last console message (the reason): the run driver finishes the output
// file and the record there, or tells its parent process.
using AbortHandler = void (*)(const char* reason);
void set_abort_handler(AbortHandler handler);

// Ends the process with exit status 1 after the abort handler has run.
// Callers print their message (console_message) first.
[[noreturn]] void abort_benchmark();
