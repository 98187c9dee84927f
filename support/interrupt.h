// SIGINT and SIGTERM during a run: the handler only notes the signal; the
// run driver looks at the note between runs and ends the run cleanly.
#pragma once

// Catches SIGINT and SIGTERM, except one this process was started with
// ignored (a background job of a script keeps SIGINT ignored). Each is
// caught once: a second one of the same kind meets the default action and
// ends the process at once, for a user who will not wait for a long score.
void interrupt_catch();

// The first caught signal (SIGINT or SIGTERM) not yet acted on; 0 when none.
int interrupt_pending();

// "SIGINT", "SIGTERM", or "a signal" for any other.
const char* interrupt_signal_name(int signal_number);

// The exit status a shell shows for a process ended by the signal: 128 + n
// (130 for SIGINT, 143 for SIGTERM).
int interrupt_exit_status(int signal_number);

// Ends the process by the signal itself, with its default action, so that
// the parent sees a death by that signal (a shell script stops after a
// Ctrl-C instead of going on with its next command). Should the signal not
// end it, exits with interrupt_exit_status.
[[noreturn]] void interrupt_end_process(int signal_number);
