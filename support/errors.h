// Fatal errors: the one way a run ends early, with the reason it ends.
#pragma once

// Called once by a fatal error before the process ends, with the error's
// message (its lines joined by line ends, without a last one) and the
// context it was set with: the run driver finishes the output file and the
// record of its run there, or a copy tells its parent process.
using AbortHandler = void (*)(const char* reason, void* context);
void set_abort_handler(AbortHandler handler, void* context = nullptr);

// Ends the process with exit status 1. The formatted message is written as
// console_message writes it (standard output only, a whole line of its own,
// at most 1023 characters), then handed to the abort handler as the reason.
[[noreturn, gnu::format(printf, 1, 2)]] void fatal_error(const char* format, ...);

// The fatal error of a failed memory request or a similar condition:
// "ERROR CONDITION", "Context: <context>" and "Code: <code>" as three lines.
[[noreturn]] void fatal_error_condition(const char* context, int code);
