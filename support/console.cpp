// Console output with line tracking, so messages never run on into a line.
#include "support/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

bool mid_line = false;
char last_message[1024];

void note_written(const char* text) {
  const std::size_t length = std::strlen(text);
  if (length > 0) mid_line = text[length - 1] != '\n';
}

}  // namespace

void console_write(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
  note_written(text);
}

void console_message(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(last_message, sizeof last_message, format, arguments);
  va_end(arguments);
  if (mid_line) std::fputc('\n', stdout);
  std::fputs(last_message, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  mid_line = false;
}

const char* console_last_message() { return last_message; }

void console_reset() {
  mid_line = false;
  last_message[0] = '\0';
}
