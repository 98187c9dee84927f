// The progress line on a terminal, and the pure functions that make its text.
#include "harness/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

bool shown = false;
bool enabled = false;

// The width of the terminal on standard error; 80 when it does not say.
std::size_t terminal_columns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

std::string progress_duration(double seconds) {
  const long whole = seconds > 0.0 ? static_cast<long>(seconds + 0.5) : 0;
  char text[48];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60,
                  whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  }
  return text;
}

double progress_estimate(double done_wall, double done_weight, double current_weight,
                         double current_seconds, double later_weight) {
  const double rate = done_weight > 0.0 ? done_wall / done_weight : 5.0;
  double current_left = rate * current_weight - current_seconds;
  if (current_left < 0.0) current_left = 0.0;
  return current_left + rate * later_weight;
}

std::string progress_text(const ProgressView& view, std::size_t columns) {
  char state[48];
  if (view.calibrating) {
    std::snprintf(state, sizeof state, "calibrating");
  } else {
    std::snprintf(state, sizeof state, "run %d of 5-10", view.run_number);
  }
  char test[32];
  std::snprintf(test, sizeof test, "test %d of %d", view.test_number, view.test_total);
  const std::string in_test = ", " + progress_duration(view.test_seconds);
  const std::string left = "; run ends in ~" + progress_duration(view.left_seconds) + "]";
  const std::string name = std::string(" ") + view.test_name + ":";

  // Pieces are dropped in order of what the line can best do without.
  std::string text = " [" + std::string(test) + name + " " + state + in_test + left;
  if (text.size() > columns) text = " [" + std::string(test) + name + " " + state + left;
  if (text.size() > columns) text = " [" + std::string(test) + ": " + state + left;
  if (text.size() > columns) text.resize(columns);
  return text;
}

void progress_start(bool quiet) {
  enabled = !quiet && isatty(STDERR_FILENO) != 0;
  shown = false;
}

void progress_show(const ProgressView& view) {
  if (!enabled) return;
  // On a shared terminal the line continues after the test's name and its
  // colon; one column stays free so the terminal never wraps the line,
  // which would leave the cursor movement below on the wrong row.
  std::size_t start = 0;
  if (isatty(STDOUT_FILENO) != 0) start = std::strlen(view.test_name) + 1;
  const std::size_t columns = terminal_columns();
  const std::size_t room = columns > start + 1 ? columns - start - 1 : 0;
  const std::string text = progress_text(view, room);
  if (text.empty()) return;
  // Erase what was shown, write the text, and move back to where the
  // console line continues, so the report line overwrites it.
  std::fprintf(stderr, "\033[K%s\033[%zuD", text.c_str(), text.size());
  std::fflush(stderr);
  shown = true;
}

void progress_clear() {
  if (!shown) return;
  std::fputs("\033[K", stderr);
  std::fflush(stderr);
  shown = false;
}
