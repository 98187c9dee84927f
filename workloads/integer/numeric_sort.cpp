// Numeric sort: how many arrays of signed 32-bit integers per second an
// in-place heap sort puts in order. Every array of every pass holds the same
// generated data; only the sorting is timed.
#include "workloads/integer/numeric_sort.h"

#include <cstdio>
#include <iterator>

#include "support/errors.h"
#include "support/memory.h"
#include "support/prng.h"
#include "support/ticks.h"
#include "workloads/integer/numeric_sort_check.h"
#include "workloads/runner.h"

NumericSortParams numeric_sort_params;

// The start of every run; min_seconds comes from MINSECONDS.
constexpr NumericSortParams numeric_sort_params_defaults = {0, 0, 0.0, 0, 8111};

namespace {

constexpr const char* context_text = "CPU:Numeric Sort";

// Acquires the work area of `count` arrays, or reports and ends the run.
std::int32_t* acquire_arrays(std::uint32_t count, std::uint32_t length) {
  return static_cast<std::int32_t*>(
      mem_acquire_or_abort(std::int64_t{count} * length * 4, context_text));
}

// One calibration attempt: its own work area for `count` arrays.
std::uint32_t calibration_pass(std::uint32_t count, void*) {
  const std::uint32_t length = numeric_sort_params.array_length;
  std::int32_t* arrays = acquire_arrays(count, length);
  const std::uint32_t ticks = time_numeric_sort_pass(arrays, length, count);
  mem_release_unchecked(arrays);
  return ticks;
}

// The measured passes share one work area, held in the context.
std::uint32_t measured_pass(std::uint32_t count, void* context) {
  return time_numeric_sort_pass(*static_cast<std::int32_t**>(context),
                                numeric_sort_params.array_length, count);
}

void acquire_measured(std::uint32_t count, void* context) {
  *static_cast<std::int32_t**>(context) =
      acquire_arrays(count, numeric_sort_params.array_length);
}

void release_measured(void* context) {
  mem_release_unchecked(*static_cast<std::int32_t**>(context));
}

// The 16-bit count cannot grow further.
std::uint32_t count_limit_hit(void*) {
  fatal_error("CPU:NSORT -- NUMNUMARRAYS hit.");
}

}  // namespace

PassResult run_numeric_sort() {
  std::int32_t* arrays = nullptr;
  return run_workload_passes(numeric_sort_workload,
                             {.count = {.u16 = &numeric_sort_params.array_count},
                              .grid = {1, 1, numeric_sort_count_limit},
                              .search = nullptr,
                              .calibration_pass = calibration_pass,
                              .measured_pass = measured_pass,
                              .context = &arrays,
                              .no_count_found = count_limit_hit,
                              .acquire = acquire_measured,
                              .release = release_measured,
                              .work_done = nullptr});
}

std::uint32_t time_numeric_sort_pass(std::int32_t* arrays, std::uint32_t array_length,
                                     std::uint32_t array_count) {
  fill_numeric_arrays(arrays, array_length, array_count);
  const std::uint32_t start = ticks_now();
  for (std::uint32_t k = 0; k < array_count; ++k) {
    heap_sort_numbers(arrays + std::size_t{k} * array_length, array_length - 1);
  }
  return ticks_since(start);
}

void fill_numeric_arrays(std::int32_t* arrays, std::uint32_t array_length,
                         std::uint32_t array_count) {
  prng_next(1);  // reset; this first value is not used
  for (std::uint32_t i = 0; i < array_length; ++i) arrays[i] = prng_next(0);
  for (std::uint32_t k = 1; k < array_count; ++k) {
    std::int32_t* copy = arrays + std::size_t{k} * array_length;
    for (std::uint32_t i = 0; i < array_length; ++i) copy[i] = arrays[i];
  }
}

// The heap's children of position p >= 1 are 2p and 2p + 1; position 0 only
// takes part as the root of the second phase, with position 1 as its single
// child. This layout is deliberate: it fixes the exact sequence of
// comparisons and exchanges being measured.
void heap_sort_numbers(std::int32_t* array, std::uint32_t last_index) {
  for (std::uint32_t p = last_index / 2; p >= 1; --p) {
    sift_number_down(array, p, last_index);
  }
  for (std::uint32_t b = last_index; b >= 1; --b) {
    sift_number_down(array, 0, b);
    const std::int32_t top = array[0];
    array[0] = array[b];
    array[b] = top;
  }
}

// Strict comparisons only: equal values are never exchanged.
void sift_number_down(std::int32_t* array, std::uint32_t start, std::uint32_t bound) {
  std::uint32_t p = start;
  while (2 * p <= bound) {
    std::uint32_t c = 2 * p;
    if (c < bound && array[c] < array[c + 1]) c = c + 1;
    if (!(array[p] < array[c])) return;
    const std::int32_t held = array[p];
    array[p] = array[c];
    array[c] = held;
    p = c;
  }
}

// How the run driver, the command files and the report see this workload.
namespace {

const KeywordRow numeric_sort_keywords[] = {
    count_keyword("NUMNUMARRAYS", {.u16 = &numeric_sort_params.array_count}, 65535,
                  &numeric_sort_params.calibrated, "arrays sorted per pass"),
    size_keyword("NUMARRAYSIZE", {.u32 = &numeric_sort_params.array_length}, 1,
                 keyword_u32_max, "8111", "integers per array"),
    seconds_keyword("NUMMINSECONDS", &numeric_sort_params.min_seconds),
};

const WorkloadSize numeric_sort_sizes[] = {
    {"array_count", {.u16 = &numeric_sort_params.array_count}},
    {"array_length", {.u32 = &numeric_sort_params.array_length}},
};

void numeric_sort_details(const std::int64_t* sizes, DetailLines* lines) {
  std::snprintf(lines->first, sizeof lines->first, "  Number of arrays: %d\n",
                static_cast<int>(sizes[0]));
  std::snprintf(lines->second, sizeof lines->second, "  Array size: %ld\n",
                static_cast<long>(sizes[1]));
}

}  // namespace

const Workload numeric_sort_workload = {
    .name = "NUMERIC SORT",
    .group = WorkloadGroup::integer,
    .baseline_rate = 38.993,
    .run = run_numeric_sort,
    .calibrated = &numeric_sort_params.calibrated,
    .min_seconds = &numeric_sort_params.min_seconds,
    .iterations_per_sec = &numeric_sort_params.iterations_per_sec,
    .enable_keyword = "DONUMSORT",
    .keywords = numeric_sort_keywords,
    .keyword_count = std::size(numeric_sort_keywords),
    .sizes = numeric_sort_sizes,
    .size_count = std::size(numeric_sort_sizes),
    .details = numeric_sort_details,
    .params = workload_params(numeric_sort_params, numeric_sort_params_defaults),
    .check = check_numeric_sort,
    .check_values = &numeric_sort_check_values,
};
