// Console output with line tracking, so messages never run on into a line.
#include "support/console.h"

#include <sys/stat.h>
#include <unistd.h>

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

void write_message() {
  if (mid_line) std::fputc('\n', stdout);
  std::fputs(last_message, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  mid_line = false;
}

// Standard error is another file than standard output (a terminal holds
// both: the line is shown once there).
bool error_stream_is_apart() {
  struct stat output;
  struct stat error;
  if (fstat(STDOUT_FILENO, &output) != 0) return true;
  if (fstat(STDERR_FILENO, &error) != 0) return false;
  return output.st_dev != error.st_dev || output.st_ino != error.st_ino;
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
  write_message();
}

void console_error(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(last_message, sizeof last_message, format, arguments);
  va_end(arguments);
  write_message();
  if (error_stream_is_apart()) {
    std::fputs(last_message, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }
}

const char* console_last_message() { return last_message; }

void console_reset() {
  mid_line = false;
  last_message[0] = '\0';
}
