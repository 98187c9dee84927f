// Console output with line tracking, so messages never run on into a line.
#include "support/console.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

bool mid_line = false;

// Messages longer than this are cut to it.
constexpr std::size_t message_limit = 1024;

void note_written(const char* text) {
  const std::size_t length = std::strlen(text);
  if (length > 0) mid_line = text[length - 1] != '\n';
}

void write_message(const char* message) {
  if (mid_line) std::fputc('\n', stdout);
  std::fputs(message, stdout);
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
  char message[message_limit];
  std::va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(message, sizeof message, format, arguments);
  va_end(arguments);
  write_message(message);
}

void console_error(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  char message[message_limit];
  std::vsnprintf(message, sizeof message, format, arguments);
  va_end(arguments);
  write_message(message);
  if (error_stream_is_apart()) {
    std::fputs(message, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }
}

void console_reset() { mid_line = false; }
