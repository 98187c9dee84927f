// Numeric sort: heap sort of arrays of signed 32-bit integers.
#pragma once

#include <cstdint>

#include "workloads/workload.h"

// The parameter record: it begins with `calibrated` and `min_seconds`,
// as every record does; the field order and widths are fixed.
struct NumericSortParams {
  std::int32_t calibrated;
  std::uint32_t min_seconds;
  double iterations_per_sec;  // arrays sorted per second
  std::uint16_t array_count;  // arrays per pass
  std::uint32_t array_length;
};

extern NumericSortParams numeric_sort_params;

// The largest number of arrays calibration tries: all the 16-bit count holds.
inline constexpr std::uint32_t numeric_sort_count_limit = 65535;

PassResult run_numeric_sort();
std::uint32_t time_numeric_sort_pass(std::int32_t* arrays, std::uint32_t array_length,
                                     std::uint32_t array_count);
void fill_numeric_arrays(std::int32_t* arrays, std::uint32_t array_length,
                         std::uint32_t array_count);
void heap_sort_numbers(std::int32_t* array, std::uint32_t last_index);
void sift_number_down(std::int32_t* array, std::uint32_t start, std::uint32_t bound);

extern const Workload numeric_sort_workload;
