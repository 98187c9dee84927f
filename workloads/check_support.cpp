// Shared pieces of the workloads' validation checks.
#include "workloads/check_support.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

CheckHash hash_start() { return {hash_offset_basis}; }

void hash_u8(CheckHash& hash, std::uint8_t value) {
  hash.value = (hash.value ^ value) * hash_prime;
}

void hash_u16(CheckHash& hash, std::uint16_t value) {
  for (int shift = 0; shift < 16; shift += 8) {
    hash_u8(hash, static_cast<std::uint8_t>(value >> shift));
  }
}

void hash_u32(CheckHash& hash, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    hash_u8(hash, static_cast<std::uint8_t>(value >> shift));
  }
}

void hash_u64(CheckHash& hash, std::uint64_t value) {
  for (int shift = 0; shift < 64; shift += 8) {
    hash_u8(hash, static_cast<std::uint8_t>(value >> shift));
  }
}

void hash_i32(CheckHash& hash, std::int32_t value) {
  hash_u32(hash, static_cast<std::uint32_t>(value));
}

void hash_bytes(CheckHash& hash, const std::uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) hash_u8(hash, bytes[i]);
}

void write_check_detail(char* detail, std::size_t size, const char* format, ...) {
  if (detail == nullptr || size == 0) return;
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(detail, size, format, arguments);
  va_end(arguments);
}

bool hash_matches(std::uint64_t actual, std::uint64_t expected, char* detail,
                  std::size_t detail_size) {
  if (actual == expected) return true;
  write_check_detail(detail, detail_size, "hash 0x%016llx expected 0x%016llx",
                     static_cast<unsigned long long>(actual),
                     static_cast<unsigned long long>(expected));
  return false;
}

WorstDeviation deviation_start() { return {0.0, -1, 0.0, 0.0, 0.0}; }

void deviation_note(WorstDeviation& worst, int index, double value, double expected,
                    double tolerance) {
  double ratio = std::fabs(value - expected) / tolerance;
  if (std::isnan(ratio)) ratio = std::numeric_limits<double>::infinity();
  if (worst.index >= 0 && !(ratio > worst.ratio)) return;
  worst = {ratio, index, value, expected, tolerance};
}

bool deviation_within(const WorstDeviation& worst) { return worst.ratio <= 1.0; }

void check_state_save(CheckState& state) {
  state.prng = prng_save();
  std::memcpy(&state.numeric_sort, &numeric_sort_params, sizeof numeric_sort_params);
  std::memcpy(&state.string_sort, &string_sort_params, sizeof string_sort_params);
  std::memcpy(&state.bitfield, &bitfield_params, sizeof bitfield_params);
  std::memcpy(&state.fp_emulation, &fp_emulation_params, sizeof fp_emulation_params);
  std::memcpy(&state.fourier, &fourier_params, sizeof fourier_params);
  std::memcpy(&state.assignment, &assignment_params, sizeof assignment_params);
  std::memcpy(&state.idea, &idea_params, sizeof idea_params);
  std::memcpy(&state.huffman, &huffman_params, sizeof huffman_params);
  std::memcpy(&state.neural_net, &neural_net_params, sizeof neural_net_params);
  std::memcpy(&state.lu, &lu_params, sizeof lu_params);
}

void check_state_restore(const CheckState& state) {
  prng_restore(state.prng);
  std::memcpy(&numeric_sort_params, &state.numeric_sort, sizeof numeric_sort_params);
  std::memcpy(&string_sort_params, &state.string_sort, sizeof string_sort_params);
  std::memcpy(&bitfield_params, &state.bitfield, sizeof bitfield_params);
  std::memcpy(&fp_emulation_params, &state.fp_emulation, sizeof fp_emulation_params);
  std::memcpy(&fourier_params, &state.fourier, sizeof fourier_params);
  std::memcpy(&assignment_params, &state.assignment, sizeof assignment_params);
  std::memcpy(&idea_params, &state.idea, sizeof idea_params);
  std::memcpy(&huffman_params, &state.huffman, sizeof huffman_params);
  std::memcpy(&neural_net_params, &state.neural_net, sizeof neural_net_params);
  std::memcpy(&lu_params, &state.lu, sizeof lu_params);
}
