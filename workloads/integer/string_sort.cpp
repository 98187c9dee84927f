// String sort: how many arrays of variable-length strings per second a heap
// sort puts in order when every exchange physically moves the strings and
// everything stored behind them. Every array of every pass holds the same
// generated records; only the sorting is timed.
#include "workloads/integer/string_sort.h"

#include <cstddef>
#include <cstdio>
#include <iterator>

#include "support/errors.h"
#include "support/memory.h"
#include "support/prng.h"
#include "support/ticks.h"
#include "workloads/integer/string_sort_check.h"
#include "workloads/runner.h"

StringSortParams string_sort_params;

// The start of every run; min_seconds comes from MINSECONDS.
constexpr StringSortParams string_sort_params_defaults = {0, 0, 0.0, 0, 8111};

namespace {

constexpr const char* work_area_context = "CPU:String Sort";
constexpr const char* offsets_context = "CPU:Stringsort";

std::size_t array_stride(std::uint32_t array_bytes) {
  return std::size_t{array_bytes} + string_array_spare_bytes;
}

// Acquires the work area of `count` arrays, or reports and ends the run.
std::uint8_t* acquire_arrays(std::uint32_t count, std::uint32_t array_bytes) {
  return static_cast<std::uint8_t*>(mem_acquire_or_abort(
      std::int64_t{count} * (std::int64_t{array_bytes} + string_array_spare_bytes),
      work_area_context));
}

// One calibration attempt: its own work area for `count` arrays.
std::uint32_t calibration_pass(std::uint32_t count, void*) {
  const std::uint32_t array_bytes = string_sort_params.array_bytes;
  std::uint8_t* arrays = acquire_arrays(count, array_bytes);
  const std::uint32_t ticks = time_string_sort_pass(arrays, count, array_bytes);
  mem_release_unchecked(arrays);
  return ticks;
}

// The measured passes share one work area, held in the context.
std::uint32_t measured_pass(std::uint32_t count, void* context) {
  return time_string_sort_pass(*static_cast<std::uint8_t**>(context), count,
                               string_sort_params.array_bytes);
}

void acquire_measured(std::uint32_t count, void* context) {
  *static_cast<std::uint8_t**>(context) =
      acquire_arrays(count, string_sort_params.array_bytes);
}

void release_measured(void* context) {
  mem_release_unchecked(*static_cast<std::uint8_t**>(context));
}

// The 16-bit count cannot grow further; it never wraps to 0.
std::uint32_t count_limit_hit(void*) {
  fatal_error("CPU:SSORT -- NUMSTRARRAYS hit.");
}

}  // namespace

PassResult run_string_sort() {
  std::uint8_t* arrays = nullptr;
  return run_workload_passes(string_sort_workload,
                             {.count = {.u16 = &string_sort_params.array_count},
                              .grid = {1, 1, string_sort_count_limit},
                              .search = nullptr,
                              .calibration_pass = calibration_pass,
                              .measured_pass = measured_pass,
                              .context = &arrays,
                              .no_count_found = count_limit_hit,
                              .acquire = acquire_measured,
                              .release = release_measured,
                              .work_done = nullptr});
}

// The offset tables are acquired and released around the timed region, so
// memory management never enters the measurement.
std::uint32_t time_string_sort_pass(std::uint8_t* arrays, std::uint32_t array_count,
                                    std::uint32_t array_bytes) {
  std::uint32_t string_count = 0;
  std::uint32_t* offsets =
      fill_string_arrays(arrays, array_count, &string_count, array_bytes);
  const std::size_t stride = array_stride(array_bytes);
  const std::uint32_t start = ticks_now();
  for (std::uint32_t j = 0; j < array_count; ++j) {
    heap_sort_strings(offsets + std::size_t{j} * string_count, arrays + j * stride,
                      string_count, string_count - 1);
  }
  const std::uint32_t elapsed = ticks_since(start);
  mem_release_unchecked(offsets);
  return elapsed;
}

// Records of drawn lengths 1..76 for as long as each leaves at least one byte
// behind it; the first that would not becomes the last record and takes
// exactly the bytes that remain (0..76), so the records fill array_bytes.
std::uint32_t* fill_string_arrays(std::uint8_t* arrays, std::uint32_t array_count,
                                  std::uint32_t* string_count,
                                  std::uint32_t array_bytes) {
  prng_next(1);  // reset; this first value is not used
  std::uint32_t count = 0;
  std::uint64_t p = 0;  // invariant: p < array_bytes
  for (bool last = false; !last;) {
    auto length = static_cast<std::uint8_t>(prng_abs_below(76) + 1);
    last = p + length + 1 >= array_bytes;
    if (last) length = static_cast<std::uint8_t>(array_bytes - p - 1);
    arrays[p] = length;
    for (std::uint32_t c = 1; c <= length; ++c) {
      arrays[p + c] = static_cast<std::uint8_t>(prng_abs_below(254));
    }
    p += std::uint64_t{length} + 1;
    ++count;
  }
  const std::size_t stride = array_stride(array_bytes);
  for (std::uint32_t j = 1; j < array_count; ++j) {
    mem_move(arrays + j * stride, arrays, array_bytes);
  }

  auto* offsets = static_cast<std::uint32_t*>(mem_acquire_or_abort(
      std::int64_t{array_count} * 4 * count, offsets_context, {arrays}));
  std::uint32_t at = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    offsets[i] = at;
    at += std::uint32_t{arrays[at]} + 1;
  }
  for (std::uint32_t j = 1; j < array_count; ++j) {
    mem_move(offsets + std::size_t{j} * count, offsets,
             std::size_t{count} * sizeof *offsets);
  }
  *string_count = count;
  return offsets;
}

// Comparison starts at the length bytes, deliberately: records of different
// lengths order by length, and records of equal length L compare only their
// first L - 1 characters. A shared zero byte ends the comparison as equal.
// With no difference the longer record comes first, so an empty record
// follows every other.
int string_precedes(const std::uint32_t* offsets, const std::uint8_t* array,
                    std::uint32_t a, std::uint32_t b) {
  const std::uint8_t* record_a = array + offsets[a];
  const std::uint8_t* record_b = array + offsets[b];
  const std::uint32_t n = record_a[0] < record_b[0] ? record_a[0] : record_b[0];
  for (std::uint32_t at = 0; at < n; ++at) {
    if (record_a[at] != record_b[at]) return record_a[at] < record_b[at] ? 1 : 0;
    if (record_a[at] == 0) break;
  }
  return record_a[0] > record_b[0] ? 1 : 0;
}

// The heap lies over records 1..top, children of i at 2i and 2i + 1; record
// 0 sits above it with record 1 as its only child and takes the largest
// record before each exchange with the end. This layout is deliberate: it
// fixes the exact sequence of comparisons and moves being measured, and with
// it the final order of records that compare equal.
void heap_sort_strings(std::uint32_t* offsets, std::uint8_t* array,
                       std::uint32_t string_count, std::uint32_t top) {
  for (std::uint32_t i = top / 2; i >= 1; --i) {
    sift_string_down(offsets, array, string_count, i, top);
  }
  for (std::uint32_t i = top; i >= 1; --i) {
    sift_string_down(offsets, array, string_count, 0, i);
    exchange_with_root(offsets, array, string_count, i);
  }
}

// For i = 0 the first child is 0 itself: record 0 is compared with record 1
// and, when it does not precede it, with itself, which ends the sift.
void sift_string_down(std::uint32_t* offsets, std::uint8_t* array,
                      std::uint32_t string_count, std::uint32_t i, std::uint32_t limit) {
  while (2 * i <= limit) {
    std::uint32_t k = 2 * i;
    if (k < limit && string_precedes(offsets, array, k, k + 1) != 0) k = k + 1;
    if (string_precedes(offsets, array, i, k) == 0) return;
    exchange_strings(offsets, array, string_count, i, k);
    i = k;
  }
}

// The higher slot k is resized first, so record i is still in place when it
// is copied; resizing slot i then carries the copy in slot k along.
// The held copy has room for any length byte, not only generated lengths.
void exchange_strings(std::uint32_t* offsets, std::uint8_t* array,
                      std::uint32_t string_count, std::uint32_t i, std::uint32_t k) {
  std::uint8_t held[256];
  const std::uint8_t length_k = array[offsets[k]];
  mem_move(held, array + offsets[k], std::size_t{length_k} + 1);
  const std::uint8_t length_i = array[offsets[i]];
  fit_string_slot(offsets, array, string_count, k, length_i);
  mem_move(array + offsets[k], array + offsets[i], std::size_t{length_i} + 1);
  fit_string_slot(offsets, array, string_count, i, length_k);
  mem_move(array + offsets[i], held, std::size_t{length_k} + 1);
}

// Deliberately the opposite order to exchange_strings: slot 0 is resized
// first, which shifts every record behind it (record i included) before
// record i is copied to the front.
void exchange_with_root(std::uint32_t* offsets, std::uint8_t* array,
                        std::uint32_t string_count, std::uint32_t i) {
  std::uint8_t held[256];
  const std::uint8_t length_0 = array[0];
  mem_move(held, array, std::size_t{length_0} + 1);
  const std::uint8_t length_i = array[offsets[i]];
  fit_string_slot(offsets, array, string_count, 0, length_i);
  mem_move(array, array + offsets[i], std::size_t{length_i} + 1);
  fit_string_slot(offsets, array, string_count, i, length_0);
  mem_move(array + offsets[i], held, std::size_t{length_0} + 1);
}

// Moves everything from record j + 1 through the last byte of the last record
// so it starts right after the resized slot. The used part of the array
// therefore grows by at most new_length - old_length bytes, which for
// generated records (at most 76 characters) stays inside the spare bytes.
void fit_string_slot(std::uint32_t* offsets, std::uint8_t* array,
                     std::uint32_t string_count, std::uint32_t j,
                     std::uint8_t new_length) {
  const std::uint32_t last = string_count - 1;
  std::uint8_t* record = array + offsets[j];
  if (j != last) {
    const std::uint32_t from = offsets[j + 1];
    const std::uint32_t end = offsets[last] + array[offsets[last]] + 1;
    const std::uint32_t to = offsets[j] + 1 + new_length;
    mem_move(array + to, array + from, end - from);
    // Wraps when the slot shrinks; the sum with each offset is still exact.
    const std::uint32_t shift = to - from;
    for (std::uint32_t m = j + 1; m <= last; ++m) offsets[m] += shift;
  }
  record[0] = new_length;
}

// How the run driver, the command files and the report see this workload.
namespace {

const KeywordRow string_sort_keywords[] = {
    size_keyword("STRARRAYSIZE", {.u32 = &string_sort_params.array_bytes}, 1,
                 keyword_u32_max, "8111", "bytes of strings per array"),
    count_keyword("NUMSTRARRAYS", {.u16 = &string_sort_params.array_count}, 65535,
                  &string_sort_params.calibrated, "arrays sorted per pass"),
    seconds_keyword("STRMINSECONDS", &string_sort_params.min_seconds),
};

const WorkloadSize string_sort_sizes[] = {
    {"array_count", {.u16 = &string_sort_params.array_count}},
    {"array_bytes", {.u32 = &string_sort_params.array_bytes}},
};

void string_sort_details(const std::int64_t* sizes, DetailLines* lines) {
  std::snprintf(lines->first, sizeof lines->first, "  Number of arrays: %d\n",
                static_cast<int>(sizes[0]));
  std::snprintf(lines->second, sizeof lines->second, "  Array size: %ld\n",
                static_cast<long>(sizes[1]));
}

}  // namespace

const Workload string_sort_workload = {
    .name = "STRING SORT",
    .group = WorkloadGroup::integer,
    .baseline_rate = 2.238,
    .run = run_string_sort,
    .calibrated = &string_sort_params.calibrated,
    .min_seconds = &string_sort_params.min_seconds,
    .iterations_per_sec = &string_sort_params.iterations_per_sec,
    .enable_keyword = "DOSTRINGSORT",
    .keywords = string_sort_keywords,
    .keyword_count = std::size(string_sort_keywords),
    .sizes = string_sort_sizes,
    .size_count = std::size(string_sort_sizes),
    .details = string_sort_details,
    .params = workload_params(string_sort_params, string_sort_params_defaults),
    .check = check_string_sort,
    .check_values = &string_sort_check_values,
};
