// The console: report text as it is, and messages that are always whole
// lines, even when they interrupt a report line that waits for its end.
#pragma once

// Writes the text to standard output unchanged and flushes it.
void console_write(const char* text);

// Writes one message: a line end first when the console is in the middle of
// a line (a test's name waits for its result there), then the formatted
// text (cut to 1023 characters), then a line end. Standard output only.
[[gnu::format(printf, 1, 2)]] void console_message(const char* format, ...);

// A message that reports an error: as console_message, and the same line on
// standard error too when that is another file than standard output (a
// report kept in a file still shows the error on the terminal; a terminal
// that shows both gets the line once).
[[gnu::format(printf, 1, 2)]] void console_error(const char* format, ...);

// Forgets the line position (start of a run).
void console_reset();
