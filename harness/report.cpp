// Report output: emit_text, the banner, the ALLSTATS header and detail lines.
#include "harness/report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "harness/keywords.h"
#include "harness/test_table.h"
#include "record/build_info.h"
#include "record/machine_info.h"
#include "support/console.h"

namespace {

// The first failed write stops the copy to the file and is reported once;
// the run goes on on the console and ends with status 1.
void report_write_failure(OutputFile& output, int error) {
  // The flag is set here and never cleared in these functions: emit_text tests it before every
  // append, so no second write is tried. The message goes through console_message, not emit_text,
  // so reporting a file error cannot lead back into the failing file.
  output.failed = true;
  console_message("**Error writing output file: %s (%s)", output.name.c_str(),
                  std::strerror(error));
}

// Copies the text piece by piece into the pending buffer and writes out whatever ends in a line
// end. With "abc" pending, the text "def\nghi" sends "abcdef\n" to the file and leaves "ghi"
// waiting for the next call.
void append_to_file(OutputFile& output, const char* text) {
  std::size_t length = std::strlen(text);
  while (length > 0) {
    // Room is at least 1 here: a pass that fills the buffer writes all of it or returns, so the
    // loop makes progress and a text longer than the buffer goes through in several passes.
    const std::size_t room = sizeof output.pending - output.pending_length;
    const std::size_t taken = length < room ? length : room;
    std::memcpy(output.pending + output.pending_length, text, taken);
    output.pending_length += taken;
    text += taken;
    length -= taken;

    // Write every completed line in one go; keep the unfinished tail. A
    // buffer full of text without a line end is written as it is.
    std::size_t complete = output.pending_length;
    if (output.pending_length < sizeof output.pending) {
      while (complete > 0 && output.pending[complete - 1] != '\n') --complete;
    }
    // Only a buffer that is not full gets here, which means the whole text was taken: length is 0
    // and the loop ends with the text still pending.
    if (complete == 0) continue;
    // Cleared so that a value left by some earlier call is not reported as the reason; a failure
    // that sets no errno is reported as EIO.
    errno = 0;
    if (std::fwrite(output.pending, 1, complete, output.file) != complete ||
        std::fflush(output.file) != 0) {
      report_write_failure(output, errno != 0 ? errno : EIO);
      return;
    }
    // The tail can be longer than the part just written, so source and destination may overlap;
    // memcpy would not be allowed here.
    std::memmove(output.pending, output.pending + complete,
                 output.pending_length - complete);
    output.pending_length -= complete;
  }
}

// Each "\\" is a single backslash on output, so the source rows look wider than the printed ones.
// The last row carries the second line end that makes the empty line.
const char* const banner_lines[] = {
    " QQQQQ  UU   UU  OOOOO  RRRRRR  VV   VV EEEEEEE XX   XX  \\         22222\n",
    "QQ   QQ UU   UU OO   OO RR   RR VV   VV EE       XX XX    \\       22   22\n",
    "QQ   QQ UU   UU OO   OO RR   RR VV   VV EE        XXX      \\           22\n",
    "QQ   QQ UU   UU OO   OO RRRRRR  VV   VV EEEEE     XXX       \\         22\n",
    "QQ Q QQ UU   UU OO   OO RR RR    VV VV  EE        XXX        \\      22\n",
    "QQ  QQ  UU   UU OO   OO RR  RR    VVV   EE       XX XX        \\    22\n",
    " QQQ QQ  UUUUU   OOOOO  RR   RR    V    EEEEEEE XX   XX        \\  2222222\n\n",
};

// Each copy's mean over the runs whose sums were kept, so that the copies'
// means add up to the mean of the kept sums.
void print_copy_means(OutputFile& output, const TestResult& result) {
  // These are indexes from 0 into each copy's scores, and the same runs are taken for every copy;
  // otherwise the columns would not add up to one mean.
  const int* const kept_runs = result.confidence.kept_runs;
  std::string line = "  Copy mean scores:";
  for (const std::vector<double>& scores : result.copy_scores) {
    double sum = 0.0;
    for (int k = 0; k < confidence_samples; ++k) {
      const std::size_t r = static_cast<std::size_t>(kept_runs[k]);
      // A copy without a score for a kept run counts as 0 there, while the divisor stays
      // confidence_samples, so the missing run lowers that copy's mean.
      sum += r < scores.size() ? scores[r] : 0.0;
    }
    char mean[48];
    std::snprintf(mean, sizeof mean, " %lf", sum / confidence_samples);
    line += mean;
  }
  line += "\n";
  emit_text(output, line.c_str());
}

}  // namespace

// The console gets the text first and whatever the state of the file, so a missing or failed
// output file never shortens the console report.
void emit_text(OutputFile& output, const char* text) {
  console_write(text);
  if (output.file != nullptr && !output.failed) append_to_file(output, text);
}

// An empty name counts as success and leaves output.file null, which emit_text takes as "console
// only". The mode "a" keeps what earlier runs wrote to the file.
bool open_output_file(OutputFile& output, const std::string& name) {
  if (name.empty()) return true;
  errno = 0;
  std::FILE* file = std::fopen(name.c_str(), "a");
  if (file == nullptr) {
    console_message("**Error opening output file: %s (%s)", name.c_str(),
                    std::strerror(errno != 0 ? errno : EIO));
    return false;
  }
  // Set only once the open succeeded, so a refused name leaves the output closed as it was.
  output.name = name;
  output.file = file;
  return true;
}

bool close_output_file(OutputFile& output) {
  // Nothing to close, but an earlier failure still counts: a second call gives the same answer as
  // the first.
  if (output.file == nullptr) return !output.failed;
  std::FILE* file = output.file;
  // Cleared before fclose, because the stream may not be used afterwards even when closing fails;
  // later text then goes to the console only.
  output.file = nullptr;
  errno = 0;
  // fclose comes first in the condition so that the stream is closed even after a failed write;
  // the second test keeps the failure from being reported twice.
  if (std::fclose(file) != 0 && !output.failed)
    report_write_failure(output, errno != 0 ? errno : EIO);
  return !output.failed;
}

void print_banner(OutputFile& output) {
  for (const char* line : banner_lines) emit_text(output, line);
}

// The ALLSTATS header names the machine and the compiler from the same
// provenance the JSON record keeps.
std::string machine_description() {
  const std::optional<std::string> model = machine_cpu_model();
  return model ? *model : quorvex_build_info().architecture;
}

std::string compiler_description() { return quorvex_build_info().compiler; }

std::string compiler_version() { return "ver " + quorvex_build_info().compiler_version; }

void print_all_stats_header(OutputFile& output, int copies) {
  char line[256];
  emit_text(output, "========== ALL STATISTICS ==========\n");
  // Weekday, month, space-padded day, time and year, then a line end.
  const std::time_t now = std::time(nullptr);
  char date[64] = "";
  if (const std::tm* local = std::localtime(&now)) {
    std::strftime(date, sizeof date, "%a %b %e %H:%M:%S %Y\n", local);
  }
  // The date brings its own line end from strftime, unlike the rows below, whose formats add one.
  std::snprintf(line, sizeof line, "**%s", date);
  emit_text(output, line);
  std::snprintf(line, sizeof line, "**%s\n", machine_description().c_str());
  emit_text(output, line);
  std::snprintf(line, sizeof line, "**%s\n", compiler_description().c_str());
  emit_text(output, line);
  std::snprintf(line, sizeof line, "**%s\n", compiler_version().c_str());
  emit_text(output, line);
  std::snprintf(line, sizeof line, "**Sizeof: int:%u short:%u long:%u\n",
                static_cast<unsigned>(sizeof(int)), static_cast<unsigned>(sizeof(short)),
                static_cast<unsigned>(sizeof(long)));
  emit_text(output, line);
  if (copies > 1) {
    std::snprintf(line, sizeof line, "**Copies: %d\n", copies);
    emit_text(output, line);
  }
  emit_text(output, "====================================\n");
}

std::vector<std::string> test_detail_lines(int test_index,
                                           const std::vector<SizeValue>& sizes) {
  // test_index goes straight into test_table below, so it must be within the table.
  if (test_index < 0 || test_index >= test_count) return {};
  std::int64_t values[8] = {};
  // Sizes are passed by position: with three of them, values[0] to values[2] are filled and the
  // other five stay 0. Entries past the eighth are ignored.
  for (std::size_t k = 0; k < sizes.size() && k < 8; ++k) values[k] = sizes[k].value;
  DetailLines lines{};
  test_table[test_index]->details(values, &lines);
  std::vector<std::string> text = {lines.first};
  // An empty second line means that the test has only one detail line.
  if (lines.second[0] != '\0') text.emplace_back(lines.second);
  return text;
}

void print_test_result(OutputFile& output, const TestResult& result, bool all_stats) {
  const ConfidenceSummary& summary = result.confidence;
  char line[256];
  std::snprintf(line, sizeof line, "  Iterations/sec.: %lf  Index: %lf\n", summary.mean,
                result.index);
  emit_text(output, line);
  if (!all_stats) return;
  // The number of runs counts every score in the summary, whereas the copy means below cover the
  // kept runs only.
  std::snprintf(line, sizeof line, "  Standard Deviation: %lf\n  Number of runs: %lu\n",
                summary.deviation, static_cast<unsigned long>(summary.scores.size()));
  emit_text(output, line);
  if (result.copy_scores.size() > 1) print_copy_means(output, result);
  for (const std::string& detail : result.detail_lines) emit_text(output, detail.c_str());
}

// A group without an index (no test of it ran) prints 1, the empty product
// to its power.
void print_overall(OutputFile& output, const RunResult& run) {
  const GroupOverall& integer = run.integer_overall;
  const GroupOverall& floating = run.float_overall;
  char line[256];
  emit_text(output, "===========OVERALL============\n");
  std::snprintf(line, sizeof line, "INTEGER INDEX: %lf\nFLOATING-POINT INDEX: %lf\n",
                integer.present ? integer.index : 1.0,
                floating.present ? floating.index : 1.0);
  emit_text(output, line);
  emit_text(output, " (90 MHz Dell Pentium = 1.00)\n");
  emit_text(output, "==============================\n");
}
void warn_about_scores(const TestResult& test) {
  const ConfidenceSummary& summary = test.confidence;
  const int run_count = static_cast<int>(summary.scores.size());
  int empty = 0;
  // An exact comparison is right here: take_score sets the score to exactly 0.0 when several calls
  // together measured no tick.
  for (const double score : summary.scores) empty += score == 0.0 ? 1 : 0;
  if (empty > 0) {
    console_message(
        "**WARNING: %s: %d of %d scores came from less than one tick of timed work",
        test.name.c_str(), empty, run_count);
  }
  // The mean must be positive as it is the divisor; a test whose scores are all 0 gets only the
  // warning above. A half-width of 3 on a mean of 50 prints as 6.0%.
  if (!summary.settled && summary.mean > 0.0) {
    console_message(
        "**WARNING: %s: the scores did not settle within %d runs (half-width %.1f%% of "
        "the mean)",
        test.name.c_str(), run_count, 100.0 * summary.half_width / summary.mean);
  }
}

// The search starts at score_tick_floor itself, so the value drops only when some kept run lies
// below the floor; if it is unchanged at the end, there is nothing to warn about.
std::string few_ticks_warning(const TestResult& test) {
  if (!test.finished) return "";
  std::int64_t fewest = score_tick_floor;
  for (const int run : test.confidence.kept_runs) {
    // A kept run without a tick count is passed over, not taken as 0 ticks, which would raise the
    // warning by itself.
    if (run < 0 || static_cast<std::size_t>(run) >= test.ticks.size()) continue;
    if (test.ticks[static_cast<std::size_t>(run)] < fewest) {
      fewest = test.ticks[static_cast<std::size_t>(run)];
    }
  }
  if (fewest >= score_tick_floor) return "";
  char text[160];
  std::snprintf(
      text, sizeof text,
      "%s: scores from as few as %lld ticks (under %lld): too coarse to compare",
      test.name.c_str(), static_cast<long long>(fewest),
      static_cast<long long>(score_tick_floor));
  return text;
}
