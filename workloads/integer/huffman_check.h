// Huffman validation: compresses and expands a fixed text once and compares
// the result with the expected values built into the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "workloads/workload.h"

// The runner's default array size.
inline constexpr std::uint32_t huffman_check_bytes = 5000;

struct HuffmanCheckOutput {
  std::vector<std::uint8_t> text;    // generated as the runner does
  std::vector<std::uint8_t> stream;  // the compressed bits
  std::vector<std::uint8_t> output;  // the stream expanded again
  std::uint32_t bits;                // stream length
};

// The text from the reset generator (a run continues the sequence; the
// check starts it afresh so the text is always the same), then one cycle:
// the code built, the text compressed and expanded. The generator and the
// parameter records are left as found.
void check_huffman_compute(HuffmanCheckOutput& output);
std::uint64_t check_huffman_hash(const HuffmanCheckOutput& output);
// Expansion restores the text, the stream length, then the hash of the
// stream's bytes.
bool check_huffman_judge(const HuffmanCheckOutput& output, char* detail,
                         std::size_t detail_size);
bool check_huffman(char* detail, std::size_t detail_size);

// The expected values, in the generated huffman_expected.cpp beside this file.
extern const std::uint64_t huffman_expected_hash;
extern const std::uint32_t huffman_expected_bits;
// What quorvex_check_values needs to write them and to verify the check.
extern const WorkloadCheckValues huffman_check_values;
