// Shared pieces of the workloads' validation checks: a hash that is the same
// on every host, the one-line failure text, the largest deviation of a
// floating-point output, the state a check must leave as it found it, and
// the writing of the generated expected-values files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "support/prng.h"
#include "workloads/workload.h"

// 64-bit FNV-1a. Values wider than a byte are fed least significant byte
// first, computed with shifts, so a big-endian host hashes the same output to
// the same value as a little-endian one.
struct CheckHash {
  std::uint64_t value;
};

inline constexpr std::uint64_t hash_offset_basis = 0xcbf29ce484222325u;
inline constexpr std::uint64_t hash_prime = 0x100000001b3u;

CheckHash hash_start();
void hash_u8(CheckHash& hash, std::uint8_t value);
void hash_u16(CheckHash& hash, std::uint16_t value);
void hash_u32(CheckHash& hash, std::uint32_t value);
void hash_u64(CheckHash& hash, std::uint64_t value);
void hash_i32(CheckHash& hash, std::int32_t value);
void hash_bytes(CheckHash& hash, const std::uint8_t* bytes, std::size_t count);

// Writes one line of text, without a line end, into detail[0 .. size - 1]
// (cut to fit, always terminated). Nothing is written when size is 0.
[[gnu::format(printf, 3, 4)]] void write_check_detail(char* detail, std::size_t size,
                                                      const char* format, ...);

// True when the hashes agree; otherwise writes "hash 0x... expected 0x...".
bool hash_matches(std::uint64_t actual, std::uint64_t expected, char* detail,
                  std::size_t detail_size);

// The output value that lies furthest outside (or least inside) its
// tolerance, as the ratio |value - expected| / tolerance; above 1 fails. A
// value that is not a number gives an infinite ratio.
struct WorstDeviation {
  double ratio;
  int index;  // -1 while no value has been noted
  double value;
  double expected;
  double tolerance;
};

WorstDeviation deviation_start();
void deviation_note(WorstDeviation& worst, int index, double value, double expected,
                    double tolerance);
bool deviation_within(const WorstDeviation& worst);

// The generator and the checked workload's parameter record, copied byte
// for byte. A check saves them before it draws and puts them back after, so
// the run's later tests see the same sequence and settings as without the
// check. The checks call the workloads' passes with sizes of their own and
// never write another workload's record.
struct CheckState {
  PrngState prng;
  WorkloadParams params;
  unsigned char record[workload_params_capacity];
};

CheckState check_state_save(const Workload& workload);
void check_state_restore(const CheckState& state);

// The expected values as bytes, the same on every host: each value least
// significant byte first, computed with shifts; a double as its IEEE-754
// bit pattern, every whole number widened to 64 bits.
struct ExpectedBytes {
  std::vector<std::uint8_t> bytes;
};
void expected_bytes_u64(ExpectedBytes& out, std::uint64_t value);
void expected_bytes_doubles(ExpectedBytes& out, const double* values, int count);

// The generated expected-values files: a heading naming the check, then the
// include of the header that declares the values.
void expected_file_start(std::FILE* out, const char* check_name, const char* header);
// const std::uint64_t <name> = 0x<16 hex digits>u;
void expected_hash(std::FILE* out, const char* name, std::uint64_t value);
// const double <declaration> = { one value a line, in hexadecimal };
void expected_doubles(std::FILE* out, const char* declaration, const double* values,
                      int count);
// The same, row by row, each row in its own braces.
void expected_matrix(std::FILE* out, const char* declaration, const double* values,
                     int rows, int columns);
