// Bitfield validation: applies a fixed set of runs once and compares the field
// with the expected values built into the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "workloads/workload.h"

// The runner's default field and the first operation count calibration tries:
// ten runs of each kind (set, clear, invert), about 2.6 million bits.
inline constexpr std::uint32_t bitfield_check_words = 32768;
inline constexpr std::int32_t bitfield_check_ops = 30;

struct BitfieldCheckOutput {
  std::vector<std::uint32_t> field;  // cleared, then the runs applied
  std::uint64_t bits;                // the pass's count of bits operated on
};

// One timed pass over a cleared field with runs drawn from the reset
// generator (a run continues the sequence; the check starts it afresh so the
// runs are always the same); the generator and the parameter records are left
// as found.
void check_bitfield_compute(BitfieldCheckOutput& output);
std::uint64_t check_bitfield_hash(const BitfieldCheckOutput& output);
// No word beyond the reach of any run changed, the bit count, then the hash
// of the words runs can reach.
bool check_bitfield_judge(const BitfieldCheckOutput& output, char* detail,
                          std::size_t detail_size);
bool check_bitfield(char* detail, std::size_t detail_size);

// The expected values, in the generated bitfield_expected.cpp beside this file.
extern const std::uint64_t bitfield_expected_hash;
extern const std::uint64_t bitfield_expected_bits;
// What quorvex_check_values needs to write them and to verify the check.
extern const WorkloadCheckValues bitfield_check_values;
