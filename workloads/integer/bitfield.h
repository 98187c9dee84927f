// Bitfield: runs of set, clear and invert operations on a large array of
// 32-bit words, one bit at a time.
#pragma once

#include <cstdint>

#include "workloads/workload.h"

// The parameter record: it begins with `calibrated` and `min_seconds`,
// as every record does; the field order and widths are fixed.
struct BitfieldParams {
  std::int32_t calibrated;
  std::uint32_t min_seconds;
  double iterations_per_sec;  // bits operated on per second
  std::int32_t op_count;      // run descriptors per pass
  std::uint32_t field_words;
};

extern BitfieldParams bitfield_params;

// Runs are drawn below this bit, so every bit a run touches lies in
// 0..262138 (deliberately not 262144) and only the first 8192 words of the
// field are ever used.
inline constexpr std::int32_t bit_offset_limit = 262140;

// Bit b of a field is bit (b mod 32) of word b / 32, bit 0 the least
// significant bit of its word.
struct BitRunDescriptor {
  std::uint32_t first_bit;
  std::uint32_t bit_count;
};
static_assert(sizeof(BitRunDescriptor) == 8);

PassResult run_bitfield();
// Draws op_count descriptors (continuing the generator's sequence), then
// applies them in order, by position mod 3: set, clear, invert. Only the
// applying is timed. *bits_processed receives the sum of the drawn counts,
// in 64 bits so that a fast machine's pass cannot wrap it.
std::uint32_t time_bitfield_pass(std::uint32_t* field, BitRunDescriptor* descriptors,
                                 std::int32_t op_count, std::uint64_t* bits_processed);
// value != 0 sets, value == 0 clears bits first_bit .. first_bit + bit_count - 1.
void write_bit_run(std::uint32_t* field, std::uint32_t first_bit, std::uint32_t bit_count,
                   int value);
void invert_bit_run(std::uint32_t* field, std::uint32_t first_bit,
                    std::uint32_t bit_count);

extern const Workload bitfield_workload;
