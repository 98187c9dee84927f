// Shared pieces of the workloads' validation checks.
#include "workloads/check_support.h"

#include <cinttypes>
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

CheckState check_state_save(const Workload& workload) {
  CheckState state{prng_save(), workload.params, {}};
  std::memcpy(state.record, workload.params.record, workload.params.size);
  return state;
}

void check_state_restore(const CheckState& state) {
  prng_restore(state.prng);
  std::memcpy(state.params.record, state.record, state.params.size);
}

void expected_file_start(std::FILE* out, const char* check_name, const char* header) {
  std::fprintf(out,
               "// The expected results of the %s check, written by\n"
               "// quorvex_check_values from this project's g++ Release build (see\n"
               "// tools/check_values.cpp). Do not edit by hand.\n"
               "// clang-format off\n"
               "#include \"%s\"\n\n",
               check_name, header);
}

void expected_hash(std::FILE* out, const char* name, std::uint64_t value) {
  std::fprintf(out, "const std::uint64_t %s = 0x%016" PRIx64 "u;\n", name, value);
}

void expected_doubles(std::FILE* out, const char* declaration, const double* values,
                      int count) {
  std::fprintf(out, "const double %s = {\n", declaration);
  for (int i = 0; i < count; ++i) std::fprintf(out, "    %a,\n", values[i]);
  std::fprintf(out, "};\n");
}

void expected_matrix(std::FILE* out, const char* declaration, const double* values,
                     int rows, int columns) {
  std::fprintf(out, "const double %s = {\n", declaration);
  for (int r = 0; r < rows; ++r) {
    std::fprintf(out, "    {\n");
    for (int c = 0; c < columns; ++c) {
      std::fprintf(out, "        %a,\n", values[r * columns + c]);
    }
    std::fprintf(out, "    },\n");
  }
  std::fprintf(out, "};\n");
}

void expected_bytes_u64(ExpectedBytes& out, std::uint64_t value) {
  for (int shift = 0; shift < 64; shift += 8) {
    out.bytes.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

void expected_bytes_doubles(ExpectedBytes& out, const double* values, int count) {
  for (int i = 0; i < count; ++i) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &values[i], sizeof bits);
    expected_bytes_u64(out, bits);
  }
}
