// Report output: emit_text, the banner, the ALLSTATS header and detail lines.
#include "harness/report.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "support/run_settings.h"
#include "workloads/params.h"

namespace {

// Text emitted since the output file's last line end. Report lines fit in
// 256 characters, and at most one name row waits here for its result row.
char pending_file_text[1024];
std::size_t pending_length = 0;

void append_to_file(const char* text) {
  std::size_t length = std::strlen(text);
  while (length > 0) {
    const std::size_t room = sizeof pending_file_text - pending_length;
    const std::size_t taken = length < room ? length : room;
    std::memcpy(pending_file_text + pending_length, text, taken);
    pending_length += taken;
    text += taken;
    length -= taken;

    // Write every completed line in one go; keep the unfinished tail. A
    // buffer full of text without a line end is written as it is.
    std::size_t complete = pending_length;
    if (pending_length < sizeof pending_file_text) {
      while (complete > 0 && pending_file_text[complete - 1] != '\n') --complete;
    }
    if (complete == 0) continue;
    std::fwrite(pending_file_text, 1, complete, output_file);
    std::fflush(output_file);
    std::memmove(pending_file_text, pending_file_text + complete,
                 pending_length - complete);
    pending_length -= complete;
  }
}

const char* const banner_lines[] = {
    " QQQQQ  UU   UU  OOOOO  RRRRRR  VV   VV EEEEEEE XX   XX  \\         22222\n",
    "QQ   QQ UU   UU OO   OO RR   RR VV   VV EE       XX XX    \\       22   22\n",
    "QQ   QQ UU   UU OO   OO RR   RR VV   VV EE        XXX      \\           22\n",
    "QQ   QQ UU   UU OO   OO RRRRRR  VV   VV EEEEE     XXX       \\         22\n",
    "QQ Q QQ UU   UU OO   OO RR RR    VV VV  EE        XXX        \\      22\n",
    "QQ  QQ  UU   UU OO   OO RR  RR    VVV   EE       XX XX        \\    22\n",
    " QQQ QQ  UUUUU   OOOOO  RR   RR    V    EEEEEEE XX   XX        \\  2222222\n\n",
};

// The CPU model the operating system reports, when it reports one.
bool read_cpu_model(char* model, std::size_t size) {
  std::FILE* info = std::fopen("/proc/cpuinfo", "r");
  if (info == nullptr) return false;
  char line[256];
  bool found = false;
  while (!found && std::fgets(line, sizeof line, info) != nullptr) {
    if (std::strncmp(line, "model name", 10) != 0) continue;
    const char* value = std::strchr(line, ':');
    if (value == nullptr) continue;
    ++value;
    while (*value == ' ' || *value == '\t') ++value;
    std::snprintf(model, size, "%s", value);
    model[std::strcspn(model, "\r\n")] = '\0';
    found = model[0] != '\0';
  }
  std::fclose(info);
  return found;
}

const char* target_architecture() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x86-64";
#elif defined(__i386__) || defined(_M_IX86)
  return "x86";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "AArch64";
#elif defined(__arm__)
  return "ARM";
#elif defined(__riscv)
  return "RISC-V";
#elif defined(__powerpc64__)
  return "POWER";
#elif defined(__s390x__)
  return "IBM Z";
#else
  return "unknown architecture";
#endif
}

}  // namespace

void emit_text(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
  if (echo_to_file != 0 && output_file != nullptr) append_to_file(text);
}

void discard_pending_file_text() { pending_length = 0; }

void print_banner() {
  for (const char* line : banner_lines) emit_text(line);
}

const char* machine_description() {
  static char description[128];
  if (description[0] == '\0' && !read_cpu_model(description, sizeof description)) {
    std::snprintf(description, sizeof description, "%s", target_architecture());
  }
  return description;
}

const char* compiler_description() {
#if defined(__clang__)
  return "Clang";
#elif defined(__GNUC__)
  return "GCC";
#elif defined(_MSC_VER)
  return "MSVC";
#else
  return "unknown compiler";
#endif
}

const char* compiler_version() {
  static char version[64];
#if defined(__clang__)
  std::snprintf(version, sizeof version, "ver %d.%d.%d", __clang_major__, __clang_minor__,
                __clang_patchlevel__);
#elif defined(__GNUC__)
  std::snprintf(version, sizeof version, "ver %d.%d.%d", __GNUC__, __GNUC_MINOR__,
                __GNUC_PATCHLEVEL__);
#elif defined(_MSC_VER)
  std::snprintf(version, sizeof version, "ver %d", _MSC_VER);
#else
  std::snprintf(version, sizeof version, "ver unknown");
#endif
  return version;
}

void print_all_stats_header() {
  char line[256];
  emit_text("========== ALL STATISTICS ==========\n");
  // Weekday, month, space-padded day, time and year, then a line end.
  const std::time_t now = std::time(nullptr);
  char date[64] = "";
  if (const std::tm* local = std::localtime(&now)) {
    std::strftime(date, sizeof date, "%a %b %e %H:%M:%S %Y\n", local);
  }
  std::snprintf(line, sizeof line, "**%s", date);
  emit_text(line);
  std::snprintf(line, sizeof line, "**%s\n", machine_description());
  emit_text(line);
  std::snprintf(line, sizeof line, "**%s\n", compiler_description());
  emit_text(line);
  std::snprintf(line, sizeof line, "**%s\n", compiler_version());
  emit_text(line);
  std::snprintf(line, sizeof line, "**Sizeof: int:%u short:%u long:%u\n",
                static_cast<unsigned>(sizeof(int)), static_cast<unsigned>(sizeof(short)),
                static_cast<unsigned>(sizeof(long)));
  emit_text(line);
  emit_text("====================================\n");
}

void print_test_params(int test_index) {
  char first[80] = "";
  char second[80] = "";
  switch (test_index) {
    case 0:
      std::snprintf(first, sizeof first, "  Number of arrays: %d\n",
                    numeric_sort_params.array_count);
      std::snprintf(second, sizeof second, "  Array size: %ld\n",
                    static_cast<long>(numeric_sort_params.array_length));
      break;
    case 1:
      std::snprintf(first, sizeof first, "  Number of arrays: %d\n",
                    string_sort_params.array_count);
      std::snprintf(second, sizeof second, "  Array size: %ld\n",
                    static_cast<long>(string_sort_params.array_bytes));
      break;
    case 2:
      std::snprintf(first, sizeof first, "  Operations array size: %ld\n",
                    static_cast<long>(bitfield_params.op_count));
      std::snprintf(second, sizeof second, "  Bitfield array size: %ld\n",
                    static_cast<long>(bitfield_params.field_words));
      break;
    case 3:
      std::snprintf(first, sizeof first, "  Number of loops: %lu\n",
                    static_cast<unsigned long>(fp_emulation_params.loop_count));
      std::snprintf(second, sizeof second, "  Array size: %lu\n",
                    static_cast<unsigned long>(fp_emulation_params.array_length));
      break;
    case 4:
      std::snprintf(first, sizeof first, "  Number of coefficients: %lu\n",
                    static_cast<unsigned long>(fourier_params.coefficient_count));
      break;
    case 5:
      std::snprintf(first, sizeof first, "  Number of arrays: %lu\n",
                    static_cast<unsigned long>(assignment_params.array_count));
      break;
    case 6:
      std::snprintf(first, sizeof first, "  Array size: %lu\n",
                    static_cast<unsigned long>(idea_params.array_bytes));
      // One leading blank on this line only, as the report always had.
      std::snprintf(second, sizeof second, " Number of loops: %lu\n",
                    static_cast<unsigned long>(idea_params.loop_count));
      break;
    case 7:
      std::snprintf(first, sizeof first, "  Array size: %lu\n",
                    static_cast<unsigned long>(huffman_params.array_bytes));
      std::snprintf(second, sizeof second, "  Number of loops: %lu\n",
                    static_cast<unsigned long>(huffman_params.loop_count));
      break;
    case 8:
      std::snprintf(first, sizeof first, "  Number of loops: %lu\n",
                    static_cast<unsigned long>(neural_net_params.loop_count));
      break;
    case 9:
      std::snprintf(first, sizeof first, "  Number of arrays: %lu\n",
                    static_cast<unsigned long>(lu_params.array_count));
      break;
    default: return;
  }
  emit_text(first);
  if (second[0] != '\0') emit_text(second);
}
