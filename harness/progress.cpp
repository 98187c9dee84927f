// The progress line on a terminal.
#include "harness/progress.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

bool shown = false;
bool enabled = false;

// Minutes and seconds, or seconds alone under a minute.
void format_duration(char* text, std::size_t size, double seconds) {
  const long whole = seconds < 0.0 ? 0 : static_cast<long>(seconds + 0.5);
  if (whole >= 60) {
    std::snprintf(text, size, "%ld min %02ld s", whole / 60, whole % 60);
  } else {
    std::snprintf(text, size, "%ld s", whole);
  }
}

}  // namespace

void progress_start(bool quiet) {
  enabled = !quiet && isatty(STDERR_FILENO) != 0;
  shown = false;
}

void progress_show(const char* test_name, int run_number, double elapsed_seconds,
                   double remaining_seconds) {
  if (!enabled) return;
  (void)test_name;  // the console line already shows it
  char elapsed[32];
  char remaining[32];
  format_duration(elapsed, sizeof elapsed, elapsed_seconds);
  format_duration(remaining, sizeof remaining, remaining_seconds);
  char text[128];
  const int length = std::snprintf(text, sizeof text, " [run %d of 5-10, %s, ~%s left]",
                                   run_number, elapsed, remaining);
  if (length <= 0) return;
  // Erase what was shown, write the text, and move back to where the
  // console line continues, so the report line overwrites it.
  std::fprintf(stderr, "\033[K%s\033[%dD", text, length);
  std::fflush(stderr);
  shown = true;
}

void progress_clear() {
  if (!shown) return;
  std::fputs("\033[K", stderr);
  std::fflush(stderr);
  shown = false;
}
