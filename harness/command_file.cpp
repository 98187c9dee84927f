// Command line and command files: every setting of a run comes from the
// defaults and from these files, read before the banner.
#include "harness/command_file.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "harness/test_table.h"
#include "support/errors.h"
#include "support/run_settings.h"
#include "workloads/params.h"

const char* const command_keywords[keyword_count] = {
    "GLOBALMINTICKS", "MINSECONDS",     "ALLSTATS",
    "OUTFILE",        "CUSTOMRUN",      "DONUMSORT",
    "NUMNUMARRAYS",   "NUMARRAYSIZE",   "NUMMINSECONDS",
    "DOSTRINGSORT",   "STRARRAYSIZE",   "NUMSTRARRAYS",
    "STRMINSECONDS",  "DOBITFIELD",     "NUMBITOPS",
    "BITFIELDSIZE",   "BITMINSECONDS",  "DOEMF",
    "EMFARRAYSIZE",   "EMFLOOPS",       "EMFMINSECONDS",
    "DOFOUR",         "FOURSIZE",       "FOURMINSECONDS",
    "DOASSIGN",       "ASSIGNARRAYS",   "ASSIGNMINSECONDS",
    "DOIDEA",         "IDEARRAYSIZE",   "IDEALOOPS",
    "IDEAMINSECONDS", "DOHUFF",         "HUFARRAYSIZE",
    "HUFFLOOPS",      "HUFFMINSECONDS", "DONNET",
    "NNETLOOPS",      "NNETMINSECONDS", "DOLU",
    "LUNUMARRAYS",    "LUMINSECONDS",   "ALIGN"};

char output_file_name[40];

namespace {

// A line is read 38 characters at most at a time, so a longer line arrives
// in pieces, each judged as a line of its own.
constexpr int line_piece_length = 38;

void open_output_file(const char* name) {
  std::snprintf(output_file_name, sizeof output_file_name, "%s", name);
  std::FILE* file = std::fopen(output_file_name, "a");
  if (file == nullptr) {
    std::printf("**Error opening output file: %s\n", output_file_name);
    abort_benchmark();
  }
  // An earlier output file stays open but receives nothing more.
  output_file = file;
  echo_to_file = 1;
}

void set_all_enabled(std::int32_t value) {
  for (std::int32_t& enabled : tests_enabled) enabled = value;
}

// Performs the action of keyword `index` with the text after the '='.
void apply_keyword(int index, const char* value) {
  const std::int32_t number = parse_integer(value);
  // Unsigned fields take the bit pattern, 16-bit ones the low 16 bits.
  const auto as_unsigned = static_cast<std::uint32_t>(number);
  const auto as_16_bits = static_cast<std::uint16_t>(number);
  switch (index) {
    case 0: min_pass_ticks = number; break;
    case 1:
      default_min_seconds = as_unsigned;
      spread_min_seconds();
      break;
    case 2: show_all_stats = parse_flag(value); break;
    case 3: open_output_file(value); break;
    case 4:
      custom_run = parse_flag(value);
      set_all_enabled(1 - custom_run);
      break;
    case 5: tests_enabled[0] = parse_flag(value); break;
    case 6:
      numeric_sort_params.array_count = as_16_bits;
      numeric_sort_params.calibrated = 1;
      break;
    case 7: numeric_sort_params.array_length = as_unsigned; break;
    case 8: numeric_sort_params.min_seconds = as_unsigned; break;
    case 9: tests_enabled[1] = parse_flag(value); break;
    case 10: string_sort_params.array_bytes = as_unsigned; break;
    case 11:
      string_sort_params.array_count = as_16_bits;
      string_sort_params.calibrated = 1;
      break;
    case 12: string_sort_params.min_seconds = as_unsigned; break;
    case 13: tests_enabled[2] = parse_flag(value); break;
    case 14:
      bitfield_params.op_count = number;
      bitfield_params.calibrated = 1;
      break;
    case 15: bitfield_params.field_words = as_unsigned; break;
    case 16: bitfield_params.min_seconds = as_unsigned; break;
    case 17: tests_enabled[3] = parse_flag(value); break;
    case 18: fp_emulation_params.array_length = as_unsigned; break;
    // EMFLOOPS, ASSIGNARRAYS and IDEALOOPS mark their record calibrated like
    // every other count keyword; otherwise calibration would replace the
    // count the user gave and the keyword would have no effect.
    case 19:
      fp_emulation_params.loop_count = as_unsigned;
      fp_emulation_params.calibrated = 1;
      break;
    case 20: fp_emulation_params.min_seconds = as_unsigned; break;
    case 21: tests_enabled[4] = parse_flag(value); break;
    case 22:
      fourier_params.coefficient_count = as_unsigned;
      fourier_params.calibrated = 1;
      break;
    case 23: fourier_params.min_seconds = as_unsigned; break;
    case 24: tests_enabled[5] = parse_flag(value); break;
    case 25:
      assignment_params.array_count = as_unsigned;
      assignment_params.calibrated = 1;
      break;
    case 26: assignment_params.min_seconds = as_unsigned; break;
    case 27: tests_enabled[6] = parse_flag(value); break;
    case 28: idea_params.array_bytes = as_unsigned; break;
    case 29:
      idea_params.loop_count = as_unsigned;
      idea_params.calibrated = 1;
      break;
    case 30: idea_params.min_seconds = as_unsigned; break;
    case 31: tests_enabled[7] = parse_flag(value); break;
    case 32: huffman_params.array_bytes = as_unsigned; break;
    case 33:
      huffman_params.loop_count = as_unsigned;
      huffman_params.calibrated = 1;
      break;
    case 34: huffman_params.min_seconds = as_unsigned; break;
    case 35: tests_enabled[8] = parse_flag(value); break;
    case 36:
      neural_net_params.loop_count = as_unsigned;
      neural_net_params.calibrated = 1;
      break;
    case 37: neural_net_params.min_seconds = as_unsigned; break;
    case 38: tests_enabled[9] = parse_flag(value); break;
    case 39:
      lu_params.array_count = as_unsigned;
      lu_params.calibrated = 1;
      break;
    case 40: lu_params.min_seconds = as_unsigned; break;
    case 41: alloc_alignment = as_unsigned; break;
    default: break;
  }
}

}  // namespace

int parse_flag(const char* value) { return (value[0] == 'T' || value[0] == 't') ? 1 : 0; }

std::int32_t parse_integer(const char* value) {
  while (*value == ' ' || *value == '\t') ++value;
  bool negative = false;
  if (*value == '+' || *value == '-') {
    negative = *value == '-';
    ++value;
  }
  std::uint32_t magnitude = 0;  // wraps without any range check
  while (*value >= '0' && *value <= '9') {
    magnitude = magnitude * 10u + static_cast<std::uint32_t>(*value - '0');
    ++value;
  }
  if (negative) magnitude = 0u - magnitude;
  return static_cast<std::int32_t>(magnitude);
}

void upper_case_in_place(char* text) {
  for (; *text != '\0'; ++text) {
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
  }
}

void spread_min_seconds() {
  for (const TestRecordFields& record : test_records) {
    *record.min_seconds = default_min_seconds;
  }
}

void read_command_file(std::FILE* stream) {
  char line[40];
  while (std::fgets(line, line_piece_length + 1, stream) != nullptr) {
    std::size_t length = std::strlen(line);
    if (length > 0 && line[length - 1] == '\n') {
      line[--length] = '\0';
      // A CR LF line end counts as one line end, as in text mode elsewhere.
      if (length > 0 && line[length - 1] == '\r') line[--length] = '\0';
    }
    char* equals = std::strchr(line, '=');
    if (equals == nullptr) {
      std::printf("**COMMAND FILE ERROR at LINE:\n %s\n", line);
      continue;
    }
    *equals = '\0';
    char* key = line;
    const char* value = equals + 1;
    upper_case_in_place(key);
    int index = keyword_count - 1;
    while (index >= 0 && std::strcmp(key, command_keywords[index]) != 0) --index;
    if (index < 0) {
      std::printf("**COMMAND FILE ERROR -- UNKNOWN PARAM: %s", key);
      continue;
    }
    apply_keyword(index, value);
  }
}

int handle_argument(char* argument) {
  if (argument[0] != '-') return -1;
  // The name as typed, for file systems that tell case apart.
  const std::string typed = argument[1] != '\0' ? argument + 2 : "";
  upper_case_in_place(argument + 1);
  if (argument[1] != 'C') return -1;
  const char* name = argument + 2;
  std::FILE* stream = std::fopen(name, "r");
  if (stream == nullptr && typed != name) {
    name = typed.c_str();
    stream = std::fopen(name, "r");
  }
  if (stream == nullptr) {
    std::printf("**Error opening file: %s\n", name);
    return -1;
  }
  read_command_file(stream);
  const bool failed = std::ferror(stream) != 0;
  std::fclose(stream);
  if (failed) {
    // A name that opens but cannot be read as a file (a directory, say).
    std::printf("**Error reading file: %s\n", name);
    return -1;
  }
  return 0;
}

void print_usage(const char* program_name) {
  std::printf("Usage: %s [-c<FILE>]\n", program_name);
  std::printf(" -c = Input parameters thru command file <FILE>\n");
  std::exit(0);
}
