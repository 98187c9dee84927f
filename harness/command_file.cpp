// Command line and command files: every setting of a run comes from the
// defaults, from these files and from the long options, all read before the
// banner.
#include "harness/command_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "harness/keywords.h"
#include "support/console.h"

namespace {

std::string upper_case(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Reads one line into `line` (line end and a CR before it removed). Returns
// false at the end of the file. A line longer than the limit is consumed
// whole and reported through *too_long.
bool read_line(std::FILE* stream, std::string& line, bool* too_long) {
  line.clear();
  *too_long = false;
  int c = std::getc(stream);
  if (c == EOF) return false;
  for (; c != EOF && c != '\n'; c = std::getc(stream)) {
    if (line.size() <= command_line_limit) {
      line.push_back(static_cast<char>(c));
    } else {
      *too_long = true;
    }
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > command_line_limit) *too_long = true;
  return true;
}

// A long option is another spelling of one keyword row: its value goes
// through that row as a command-file line's would (the same range check,
// the same settings in the record). A row without a keyword is a mode: it
// sets no setting and changes what the arguments ask for once all are read
// (`mode`). `value` is the value a switch always
// gives; null when the option takes one, as "--name=VALUE" (and, with
// `separate_value`, as "--name VALUE").
struct LongOption {
  const char* name;
  const char* keyword;
  const char* value;
  bool separate_value;
  // A value the row would take but the option refuses: false after the
  // message. `spelled` is the option as written ("--json=" or "--json").
  bool (*accepts)(const char* spelled, const char* value);
  const char* usage;  // for --help
  const char* help;
  ArgumentsVerdict mode = ArgumentsVerdict::run;
};

// An empty name would mean "no record" to the row; on the command line it
// is a mistake.
bool names_a_file(const char* spelled, const char* value) {
  if (value[0] != '\0') return true;
  console_message("**Error: %s needs a file name", spelled);
  return false;
}

// The row takes a value without digits as 0; the option refuses it.
bool is_a_number(const char* spelled, const char* value) {
  const char* digits = value + std::strspn(value, " \t");
  if (*digits == '+' || *digits == '-') ++digits;
  if (*digits >= '0' && *digits <= '9') return true;
  console_message("**Error: %s needs a number of copies, not \"%s\"", spelled, value);
  return false;
}

// In the order of the --help listing.
const LongOption long_options[] = {
    {"--json", "JSONFILE", nullptr, true, names_a_file, "--json=FILE",
     "write the JSON record of the run to FILE (or: --json FILE)"},
    {"--quiet", "QUIET", "T", false, nullptr, "--quiet",
     "no progress line and no warnings on standard error"},
    {"--copies", "COPIES", nullptr, false, is_a_number, "--copies=N",
     "run N copies of each test at once (same as COPIES=N)"},
    {"--worker", nullptr, "T", false, nullptr, "--worker",
     "answer quorvex-compare's requests on standard input; no report",
     ArgumentsVerdict::worker},
    {"--anonymous", "RECORDHOST", "F", false, nullptr, "--anonymous",
     "leave the host name and machine id out of the record (RECORDHOST=F)"},
};

enum class OptionVerdict { not_this, taken, bad };

// Tries `option` on argv[*i]; a separate value moves *i past it.
OptionVerdict take_long_option(RunSettings& settings, const LongOption& option, int argc,
                               char** argv, int* i) {
  const char* argument = argv[*i];
  const std::size_t length = std::strlen(option.name);
  if (std::strncmp(argument, option.name, length) != 0) return OptionVerdict::not_this;
  const char* rest = argument + length;
  const char* value = nullptr;
  char spelled[32] = "";
  if (option.value != nullptr) {
    if (*rest != '\0') return OptionVerdict::not_this;
    value = option.value;
  } else if (*rest == '=') {
    value = rest + 1;
    std::snprintf(spelled, sizeof spelled, "%s=", option.name);
  } else if (*rest == '\0' && option.separate_value) {
    std::snprintf(spelled, sizeof spelled, "%s", option.name);
    // A missing value is refused as an empty one.
    value = *i + 1 < argc ? argv[++*i] : "";
  } else {
    return OptionVerdict::not_this;
  }
  if (option.accepts != nullptr && !option.accepts(spelled, value)) return OptionVerdict::bad;
  if (option.keyword != nullptr)
    apply_keyword(settings, *find_keyword(option.keyword), value);
  return OptionVerdict::taken;
}

bool is_blank(const char* text) {
  for (; *text != '\0'; ++text) {
    if (*text != ' ' && *text != '\t') return false;
  }
  return true;
}

void interpret_line(RunSettings& settings, const std::string& whole) {
  // The text ends at the first NUL byte, as C text always did here.
  const std::string line = whole.c_str();
  if (is_blank(line.c_str()) || line[0] == '#') return;
  const std::size_t equals = line.find('=');
  if (equals == std::string::npos) {
    console_message("**COMMAND FILE ERROR at LINE:\n %s", line.c_str());
    return;
  }
  const std::string key = upper_case(line.substr(0, equals));
  const KeywordEntry* entry = find_keyword(key);
  if (entry == nullptr) {
    console_message("**COMMAND FILE ERROR -- UNKNOWN PARAM: %s", key.c_str());
    return;
  }
  apply_keyword(settings, *entry, line.c_str() + equals + 1);
}

}  // namespace

void read_command_file(RunSettings& settings, std::FILE* stream) {
  std::string line;
  bool too_long = false;
  while (read_line(stream, line, &too_long)) {
    if (too_long) {
      console_message(
          "**COMMAND FILE ERROR -- LINE TOO LONG (over %zu characters): %.40s...",
          command_line_limit, line.c_str());
      continue;
    }
    interpret_line(settings, line);
  }
}

int read_command_file_named(RunSettings& settings, const std::string& typed_name,
                            std::string* opened_name) {
  // The upper-cased name first, as on the file systems the program was
  // first written for; then the name as typed, for those that tell case
  // apart.
  std::string name = upper_case(typed_name);
  std::FILE* stream = std::fopen(name.c_str(), "r");
  if (stream == nullptr && name != typed_name) {
    name = typed_name;
    stream = std::fopen(name.c_str(), "r");
  }
  if (stream == nullptr) {
    console_message("**Error opening file: %s", typed_name.c_str());
    return -1;
  }
  if (opened_name != nullptr) *opened_name = name;
  std::error_code ignored;
  bool failed = std::filesystem::is_directory(name, ignored);
  if (!failed) {
    read_command_file(settings, stream);
    failed = std::ferror(stream) != 0;
  }
  std::fclose(stream);
  if (failed) {
    // A name that opens but cannot be read as a file (a directory, say).
    console_message("**Error reading file: %s", name.c_str());
    return -1;
  }
  return 0;
}

bool arguments_ask_for_worker(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    // The values that may stand alone after their option.
    if (std::strcmp(argument, "-c") == 0 || std::strcmp(argument, "-C") == 0 ||
        std::strcmp(argument, "--json") == 0) {
      ++i;
      continue;
    }
    for (const LongOption& option : long_options) {
      if (option.mode == ArgumentsVerdict::worker && std::strcmp(argument, option.name) == 0) {
        return true;
      }
    }
  }
  return false;
}

ArgumentsVerdict handle_arguments(RunSettings& settings, int argc, char** argv,
                                  std::vector<std::string>* command_files) {
  ArgumentsVerdict mode = ArgumentsVerdict::run;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0 ||
        std::strcmp(argument, "-?") == 0) {
      return ArgumentsVerdict::help;
    }
    if (std::strcmp(argument, "--version") == 0) return ArgumentsVerdict::version;
    OptionVerdict verdict = OptionVerdict::not_this;
    for (const LongOption& option : long_options) {
      verdict = take_long_option(settings, option, argc, argv, &i);
      if (verdict == OptionVerdict::taken && option.mode != ArgumentsVerdict::run) {
        mode = option.mode;
      }
      if (verdict != OptionVerdict::not_this) break;
    }
    if (verdict == OptionVerdict::bad) return ArgumentsVerdict::bad;
    if (verdict == OptionVerdict::taken) continue;
    if (argument[0] == '-' && (argument[1] == 'c' || argument[1] == 'C')) {
      std::string name = argument + 2;
      if (name.empty()) {
        if (i + 1 == argc) {
          console_message("**Error: -c needs a command file name");
          return ArgumentsVerdict::bad;
        }
        name = argv[++i];
      }
      std::string opened;
      if (read_command_file_named(settings, name, &opened) != 0)
        return ArgumentsVerdict::bad;
      if (command_files != nullptr) command_files->push_back(opened);
      continue;
    }
    console_message("**Unknown argument: %s", argument);
    return ArgumentsVerdict::bad;
  }
  return mode;
}

void print_usage(const char* program_name) {
  std::printf("Usage: %s [-c<FILE>]\n", program_name);
  std::printf(" -c = Input parameters thru command file <FILE>\n");
  std::fflush(stdout);
}

void print_help(const char* program_name) {
  print_usage(program_name);
  std::printf(
      "Options:\n"
      "  -c FILE, -cFILE  read a command file (repeatable; later settings win)\n");
  for (const LongOption& option : long_options) {
    std::printf("  %-16s %s\n", option.usage, option.help);
  }
  std::printf(
      "  --version        print the version and build, then exit\n"
      "  --help, -h, -?   print this text, then exit\n");
  print_keyword_help();
  std::fflush(stdout);
}
