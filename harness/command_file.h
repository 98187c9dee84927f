// The command line and the command files it names.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "harness/run_options.h"

// Longest command-file line accepted, line end not counted.
inline constexpr std::size_t command_line_limit = 4096;

// What the arguments ask for.
enum class ArgumentsVerdict {
  run,      // read every command file; go on with the run
  help,     // print the usage and the keyword listing; exit 0
  version,  // print the version; exit 0
  bad,      // a message was printed; print the usage and exit 1
  worker,   // read every command file; answer requests (quorvex --worker)
};

// Handles every argument after the program name, in order: -c FILE or
// -cFILE (each file read at once), --json=FILE or --json FILE, --quiet,
// --copies=N, --worker, --help, -h, -?, --version, each setting written into
// `settings`. The name of each command file read, as it was opened, is
// added to *command_files when that is given.
ArgumentsVerdict handle_arguments(RunSettings& settings, int argc, char** argv,
                                  std::vector<std::string>* command_files = nullptr);

// True when the arguments hold --worker as an option (not as the value of
// -c or --json): the driver must know before the command files are read,
// since a worker's standard output carries replies only.
bool arguments_ask_for_worker(int argc, char** argv);

// Reads one command file by name into `settings`: 0 when read completely, -1 after a
// message when it cannot be opened or read. *opened_name, when given, gets
// the name the file was opened by (the upper-cased one when that exists).
int read_command_file_named(RunSettings& settings, const std::string& typed_name,
                            std::string* opened_name = nullptr);

// Interprets every line of the stream up to its end, into `settings`.
void read_command_file(RunSettings& settings, std::FILE* stream);

// The usage text: two lines, standard output.
void print_usage(const char* program_name);
// The usage, the long options and the keyword listing.
void print_help(const char* program_name);
