// String sort: heap sort of variable-length strings stored back to back, moved
// byte by byte on every exchange.
#pragma once

#include <cstdint>

#include "workloads/workload.h"

// The parameter record: it begins with `calibrated` and `min_seconds`,
// as every record does; the field order and widths are fixed.
struct StringSortParams {
  std::int32_t calibrated;
  std::uint32_t min_seconds;
  double iterations_per_sec;  // arrays sorted per second
  std::uint16_t array_count;  // arrays per pass
  std::uint32_t array_bytes;  // bytes of string records per array
};

extern StringSortParams string_sort_params;

// The largest number of arrays calibration tries: all the 16-bit count holds.
inline constexpr std::uint32_t string_sort_count_limit = 65535;

// Bytes behind each array's records that absorb the growth of an exchange
// (at most 76 bytes: one record of the longest generated length).
inline constexpr std::uint32_t string_array_spare_bytes = 100;

// A record is one length byte L followed by L characters. Array j of a work
// area starts at j * (array_bytes + string_array_spare_bytes); its offset
// table holds string_count entries with entry 0 = 0 and
// entry i + 1 = entry i + 1 + L(i) before and after every routine below.

PassResult run_string_sort();
std::uint32_t time_string_sort_pass(std::uint8_t* arrays, std::uint32_t array_count,
                                    std::uint32_t array_bytes);
// Returns the block of offset tables (table j at entry j * string_count),
// acquired through mem_acquire; the caller releases it.
std::uint32_t* fill_string_arrays(std::uint8_t* arrays, std::uint32_t array_count,
                                  std::uint32_t* string_count, std::uint32_t array_bytes);
void heap_sort_strings(std::uint32_t* offsets, std::uint8_t* array,
                       std::uint32_t string_count, std::uint32_t top);
void sift_string_down(std::uint32_t* offsets, std::uint8_t* array,
                      std::uint32_t string_count, std::uint32_t i, std::uint32_t limit);
// 1 when record a comes before record b, else 0.
int string_precedes(const std::uint32_t* offsets, const std::uint8_t* array,
                    std::uint32_t a, std::uint32_t b);
// Swaps the contents of records i and k, i < k.
void exchange_strings(std::uint32_t* offsets, std::uint8_t* array,
                      std::uint32_t string_count, std::uint32_t i, std::uint32_t k);
// Swaps the contents of record 0 and record i, i >= 1.
void exchange_with_root(std::uint32_t* offsets, std::uint8_t* array,
                        std::uint32_t string_count, std::uint32_t i);
// Resizes record j's slot to new_length + 1 bytes and writes new_length into
// its length byte; later records shift and their offsets follow. Record j's
// characters are left for the caller to write.
void fit_string_slot(std::uint32_t* offsets, std::uint8_t* array,
                     std::uint32_t string_count, std::uint32_t j,
                     std::uint8_t new_length);

extern const Workload string_sort_workload;
