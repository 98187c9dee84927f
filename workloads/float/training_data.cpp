// The neural net's training set: loading "NNET.DAT", a stream of integers
// separated by white space, into fixed global storage.
#include "workloads/float/training_data.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "support/console.h"

std::int32_t pattern_count = 0;
double input_patterns[training_pattern_limit][training_input_count] = {};
double target_patterns[training_pattern_limit][training_target_count] = {};

namespace {

constexpr int values_per_row = 5;

// Where the integers come from: an open file, or a block of bytes when
// `file` is null.
struct TextSource {
  std::FILE* file;
  const unsigned char* bytes;
  std::size_t size;
  std::size_t at;
};

int next_char(TextSource& source) {
  if (source.file != nullptr) return std::fgetc(source.file);
  return source.at < source.size ? source.bytes[source.at++] : EOF;
}

// At most one character is ever put back, the one just read.
void put_back(TextSource& source, int c) {
  if (c == EOF) return;
  if (source.file != nullptr) {
    std::ungetc(c, source.file);
  } else {
    --source.at;
  }
}

bool is_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Reads `wanted` decimal integers the way a formatted scan of that many "%d"
// conversions does: each skips white space, takes an optional sign and then
// digits. Returns how many were converted, or -1 when the input ends before
// the first one. Stops at the first item that is not a number.
//
// A number outside the 32-bit range is read as the nearest value inside it
// (2147483647 or -2147483648): a defined result where the formatted scan
// has none.
int scan_integers(TextSource& source, std::int32_t* values, int wanted) {
  constexpr std::int64_t saturated = std::int64_t{1} << 32;  // beyond either bound
  for (int i = 0; i < wanted; ++i) {
    int c = next_char(source);
    while (is_space(c)) c = next_char(source);
    if (c == EOF) return i == 0 ? -1 : i;
    bool negative = false;
    if (c == '+' || c == '-') {
      negative = c == '-';
      c = next_char(source);
    }
    if (!is_digit(c)) {
      put_back(source, c);
      return i;
    }
    std::int64_t magnitude = 0;
    while (is_digit(c)) {
      magnitude = magnitude * 10 + (c - '0');
      if (magnitude > saturated) magnitude = saturated;
      c = next_char(source);
    }
    put_back(source, c);
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > INT32_MAX) {
      values[i] = INT32_MAX;
    } else if (value < INT32_MIN) {
      values[i] = INT32_MIN;
    } else {
      values[i] = static_cast<std::int32_t>(value);
    }
  }
  return wanted;
}

// Row r of a pattern fills slots r x column_count .. r x column_count + 4:
// the column count is the stride between rows, whatever the row length.
// Every row must land inside the 35 slots.
bool rows_fit(std::int32_t column_count, std::int32_t row_count) {
  if (column_count < 0 || row_count < 0) return false;
  if (row_count == 0) return true;
  return (std::int64_t{row_count} - 1) * column_count + values_per_row <=
         training_input_count;
}

void clamp_inputs(double* inputs) {
  for (int k = 0; k < training_input_count; ++k) {
    if (inputs[k] >= 0.9) inputs[k] = 0.9;
    if (inputs[k] <= 0.1) inputs[k] = 0.1;
  }
}

// Why a load failed: into *reason when the caller takes it, else printed.
// Returns -1.
[[gnu::format(printf, 2, 3)]] int load_failed(std::string* reason, const char* format,
                                              ...) {
  char text[256];
  std::va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  if (reason != nullptr) {
    *reason = text;
  } else {
    console_message("%s", text);
  }
  return -1;
}

int report_unreadable_input(std::string* reason) {
  return load_failed(reason, " CPU:NNET -- failure in reading input!");
}

int read_training_set(TextSource& source, std::string* reason) {
  std::int32_t header[3];
  int got = scan_integers(source, header, 3);
  if (got != 3) {
    return load_failed(reason, " CPU:NNET -- Should read 3 items in line one; did read %d",
                       got);
  }
  const std::int32_t column_count = header[0];
  const std::int32_t row_count = header[1];  // header[2] is required but unused

  std::int32_t count = 0;
  got = scan_integers(source, &count, 1);
  if (got != 1) {
    return load_failed(reason, " CPU:NNET -- Should read 1 item in line 2; did read %d", got);
  }
  if (count > training_pattern_limit) count = training_pattern_limit;  // rest ignored
  pattern_count = count;
  if (count > 0 && !rows_fit(column_count, row_count)) return report_unreadable_input(reason);

  for (std::int32_t p = 0; p < count; ++p) {
    for (std::int32_t r = 0; r < row_count; ++r) {
      std::int32_t row[values_per_row];
      if (scan_integers(source, row, values_per_row) != values_per_row) {
        return report_unreadable_input(reason);
      }
      double* slots = &input_patterns[p][r * column_count];
      for (int j = 0; j < values_per_row; ++j) slots[j] = row[j];
    }
    clamp_inputs(input_patterns[p]);
    // A short or missing target line is refused like a short row, so no
    // pattern trains towards targets left over from an earlier load.
    std::int32_t targets[training_target_count];
    if (scan_integers(source, targets, training_target_count) != training_target_count) {
      return report_unreadable_input(reason);
    }
    for (int i = 0; i < training_target_count; ++i) target_patterns[p][i] = targets[i];
  }
  return 0;
}

// Only a name that is absent altogether falls back to the built-in set; a
// file that is there but cannot be opened is an error.
bool training_file_absent() {
  std::error_code ignored;
  return std::filesystem::symlink_status(training_file_name, ignored).type() ==
         std::filesystem::file_type::not_found;
}

}  // namespace

int load_training_set(std::string* reason) {
  TextSource source{std::fopen(training_file_name, "r"), nullptr, 0, 0};
  // A directory opens for reading on some systems but holds no text: it is
  // a file that cannot be opened, not an empty one.
  std::error_code ignored;
  if (source.file != nullptr &&
      std::filesystem::is_directory(training_file_name, ignored)) {
    std::fclose(source.file);
    return load_failed(reason, " CPU:NNET--error in opening file!");
  }
  if (source.file == nullptr) {
    if (!training_file_absent()) return load_failed(reason, " CPU:NNET--error in opening file!");
    source.bytes = builtin_training_data;
    source.size = builtin_training_data_size;
  }
  const int result = read_training_set(source, reason);
  if (source.file != nullptr) std::fclose(source.file);
  return result;
}

int load_builtin_training_set() {
  TextSource source{nullptr, builtin_training_data, builtin_training_data_size, 0};
  return read_training_set(source, nullptr);
}

void save_training_set(TrainingSetCopy& copy) {
  copy.pattern_count = pattern_count;
  std::memcpy(copy.inputs, input_patterns, sizeof input_patterns);
  std::memcpy(copy.targets, target_patterns, sizeof target_patterns);
}

void restore_training_set(const TrainingSetCopy& copy) {
  pattern_count = copy.pattern_count;
  std::memcpy(input_patterns, copy.inputs, sizeof input_patterns);
  std::memcpy(target_patterns, copy.targets, sizeof target_patterns);
}
