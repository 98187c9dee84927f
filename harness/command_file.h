// The command line (-c<FILE> arguments) and the command files they name.
#pragma once

#include <cstdint>
#include <cstdio>

inline constexpr int keyword_count = 42;
extern const char* const command_keywords[keyword_count];

// Holds the value of the last OUTFILE line (a line piece is at most 38
// characters, so 40 always suffices).
extern char output_file_name[40];

// 0 when the argument named a command file that was read completely, -1 when
// it is rejected (not "-c<FILE>", or the file cannot be opened or read).
int handle_argument(char* argument);
// Writes the usage text and ends the process with status 0.
[[noreturn]] void print_usage(const char* program_name);
// Interprets every line of the stream up to its end.
void read_command_file(std::FILE* stream);
// 1 when the value starts with T or t, else 0.
int parse_flag(const char* value);
// Leading blanks and tabs, an optional sign, then decimal digits up to the
// first non-digit, accumulated with 32-bit wrapping; no digits give 0.
std::int32_t parse_integer(const char* value);
void upper_case_in_place(char* text);
// Copies default_min_seconds into every record's min_seconds.
void spread_min_seconds();
