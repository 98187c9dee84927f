// Huffman compression workload: code building, bit-by-bit compression and
// expansion of generated text.
#pragma once

#include <cstdint>

#include "workloads/workload.h"

// The parameter record: it begins with `calibrated` and `min_seconds`,
// as every record does; the field order and widths are fixed.
struct HuffmanParams {
  std::int32_t calibrated;
  std::uint32_t min_seconds;
  std::uint32_t array_bytes;
  std::uint32_t loop_count;   // compress-and-expand cycles per pass
  double iterations_per_sec;  // cycles per second
};

extern HuffmanParams huffman_params;

// Node records 0..255 are the leaves (leaf i stands for byte i); internal
// nodes follow from 256 in the order they are made.
struct HuffmanNode {
  std::uint8_t symbol;  // leaves only
  float frequency;      // count / byte count; an internal node sums its children
  std::int32_t parent;  // -1 leaf not yet merged, -2 internal node not yet merged
                        // (the root at the end), 32000 byte absent
  std::int32_t left;    // child reached by a 0 bit; -1 marks a leaf
  std::int32_t right;   // child reached by a 1 bit
};

inline constexpr int huffman_node_count = 512;
inline constexpr int huffman_word_count = 50;
// Longest code the text can produce: its bytes take at most 32 values.
inline constexpr int huffman_code_capacity = 32;

// The words text is drawn from, in table order ("that" stands twice).
extern const char* const huffman_words[huffman_word_count];

PassResult run_huffman();

// Runs `cycles` compress-and-expand cycles over the first `byte_count` bytes
// of `text` and returns their ticks.
std::uint32_t huffman_pass(const std::uint8_t* text, std::uint8_t* stream,
                           std::uint8_t* output, std::uint32_t byte_count,
                           std::uint32_t cycles, HuffmanNode* nodes);

// One cycle: builds the code for `text` in `nodes` (512 records), writes the
// bit stream into `stream`, expands it into `output`, and returns the stream
// length in bits. The text must hold at least two distinct byte values and
// no more than 32 (as every generated text does), so that every code has
// 1..31 digits. A code for 32 values never needs more than 5 bits per byte
// on average; counts that stop growing at 2^24 in single precision make the
// code slightly worse on huge texts (still below 5 bits per byte), so the
// stream always fits in `byte_count` bytes.
std::uint32_t huffman_cycle(const std::uint8_t* text, std::uint8_t* stream,
                            std::uint8_t* output, std::uint32_t byte_count,
                            HuffmanNode* nodes);

// Fills exactly `length` bytes with lines of 6 .. line_bound - 1 bytes, each
// ending in a line feed; the last line is cut to fit. line_bound > 6.
void generate_text(std::uint8_t* buffer, std::uint32_t length, std::uint16_t line_bound);
// Fills exactly `length` bytes with words, each followed by a space; the last
// word is cut to fit.
void generate_line(std::uint8_t* buffer, std::int32_t length);

// Stream bit k lives in byte k / 8 at bit k % 8 (0 = least significant).
// The digit '1' sets it, any other character clears it. Positions are
// 32-bit: array sizes are limited to 536870911 bytes (HUFARRAYSIZE), so even
// 8 bits per byte stay below 2^32 bits.
void write_bit(std::uint8_t* array, std::uint32_t k, char digit);
int read_bit(const std::uint8_t* array, std::uint32_t k);

extern const Workload huffman_workload;
