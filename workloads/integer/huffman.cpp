// Huffman compression workload: how many times per second a Huffman code is
// built from scratch for a generated text, and the text compressed with it
// and expanded again, one bit at a time. Only the cycles are timed.
#include "workloads/integer/huffman.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "support/float_model.h"
#include "support/memory.h"
#include "support/prng.h"
#include "support/ticks.h"
#include "workloads/integer/huffman_check.h"
#include "workloads/runner.h"

// Ten words a row; "that" stands at 5 and at 29, deliberately.
const char* const huffman_words[huffman_word_count] = {
    "Hello",      "He",       "Him",          "the",       "this",
    "that",       "though",   "rough",        "cough",     "obviously",  // 0-9
    "But",        "but",      "bye",          "begin",     "beginning",
    "beginnings", "of",       "our",          "ourselves", "yourselves",  // 10-19
    "to",         "together", "togetherness", "from",      "either",
    "I",          "A",        "return",       "However",   "that",  // 20-29
    "example",    "yet",      "quickly",      "all",       "if",
    "were",       "includes", "always",       "never",     "not",  // 30-39
    "small",      "returns",  "set",          "basic",     "Entered",
    "with",       "used",     "shown",        "you",       "know",  // 40-49
};

HuffmanParams huffman_params;

// The start of every run; min_seconds comes from MINSECONDS.
constexpr HuffmanParams huffman_params_defaults = {0, 0, 5000, 0, 0.0};

namespace {

constexpr const char* context_text = "CPU:Huffman";

// Cycle counts calibration tries: 100, 110, ... 49990. When none of them is
// slow enough the runner takes 50000 without a pass at that count.
constexpr CalibrationGrid cycle_grid{100, 10, 49990};
constexpr std::uint32_t cycle_limit = 50000;
constexpr std::uint16_t runner_line_bound = 500;

constexpr std::int32_t unmerged_leaf = -1;
constexpr std::int32_t unmerged_internal = -2;
constexpr std::int32_t absent = 32000;
constexpr std::int32_t no_child = -1;
constexpr int first_internal = 256;

// What one pass needs; the runner releases the buffers through it.
struct HuffmanWork {
  std::uint8_t* text;
  std::uint8_t* stream;
  std::uint8_t* output;
  std::uint32_t byte_count;
  HuffmanNode* nodes;
};

std::uint32_t pass_at(std::uint32_t cycles, void* context) {
  const HuffmanWork& work = *static_cast<const HuffmanWork*>(context);
  return huffman_pass(work.text, work.stream, work.output, work.byte_count, cycles,
                      work.nodes);
}

// When no count on the grid is slow enough.
std::uint32_t take_cycle_limit(void*) { return cycle_limit; }

void release_work(void* context) {
  const HuffmanWork& work = *static_cast<const HuffmanWork*>(context);
  mem_release_unchecked(work.text);
  mem_release_unchecked(work.stream);
  mem_release_unchecked(work.output);
  mem_release_unchecked(work.nodes);
}

// Over records 0..top not yet merged (other than `skip`), the one of least
// frequency; the strict comparison keeps the lowest index among equals.
// -1 when there is none.
std::int32_t least_frequent(const HuffmanNode* nodes, std::int32_t top,
                            std::int32_t skip) {
  std::int32_t found = -1;
  float best = 2.0f;  // above every frequency and every sum of them
  for (std::int32_t i = 0; i <= top; ++i) {
    if (nodes[i].parent < 0 && i != skip && nodes[i].frequency < best) {
      best = nodes[i].frequency;
      found = i;
    }
  }
  return found;
}

// Counts, normalises and marks the leaves, then merges the two least
// frequent candidates until one is left. Returns the root's index.
std::int32_t build_tree(const std::uint8_t* text, std::uint32_t byte_count,
                        HuffmanNode* nodes) {
  for (int b = 0; b < first_internal; ++b) {
    nodes[b].symbol = static_cast<std::uint8_t>(b);
    nodes[b].frequency = 0.0f;
  }
  // Counted in single precision, deliberately: past 2^24 a count stops growing.
  for (std::uint32_t i = 0; i < byte_count; ++i) nodes[text[i]].frequency += 1.0f;
  const float total = static_cast<float>(byte_count);
  for (int b = 0; b < first_internal; ++b) {
    if (nodes[b].frequency != 0.0f) nodes[b].frequency = nodes[b].frequency / total;
  }
  // All records are marked, the internal ones included; the build below only
  // reads internal records it has made in this cycle.
  for (int i = 0; i < huffman_node_count; ++i) {
    if (nodes[i].frequency == 0.0f) {
      nodes[i].parent = absent;
    } else {
      nodes[i].parent = unmerged_leaf;
      nodes[i].left = no_child;
      nodes[i].right = no_child;
    }
  }

  std::int32_t top = first_internal - 1;
  for (;;) {
    const std::int32_t first = least_frequent(nodes, top, -1);
    if (first < 0) break;
    const std::int32_t second = least_frequent(nodes, top, first);
    if (second < 0) break;
    ++top;
    nodes[first].parent = top;
    nodes[second].parent = top;
    nodes[top].frequency = nodes[first].frequency + nodes[second].frequency;
    nodes[top].left = first;  // the smaller, or the lower index among equals
    nodes[top].right = second;
    nodes[top].parent = unmerged_internal;
  }
  return top;
}

}  // namespace

void generate_line(std::uint8_t* buffer, std::int32_t length) {
  std::int32_t written = 0;
  while (written < length) {
    const char* word = huffman_words[prng_abs_below(huffman_word_count)];
    const auto word_length = static_cast<std::int32_t>(std::strlen(word));
    // The piece is the word and one space, cut if it does not fit.
    std::int32_t piece = word_length + 1;
    if (piece > length - written) piece = length - written;
    const std::int32_t letters = piece < word_length ? piece : word_length;
    std::memcpy(buffer + written, word, static_cast<std::size_t>(letters));
    if (piece > word_length) buffer[written + word_length] = ' ';
    written += piece;
  }
}

void generate_text(std::uint8_t* buffer, std::uint32_t length, std::uint16_t line_bound) {
  std::uint32_t written = 0;
  while (written < length) {
    std::uint32_t line = static_cast<std::uint32_t>(prng_abs_below(line_bound - 6) + 6);
    if (line > length - written) line = length - written;  // the last line is cut
    // A line of one byte is a lone line feed: no words are drawn for it.
    if (line > 1) generate_line(buffer + written, static_cast<std::int32_t>(line));
    buffer[written + line - 1] = '\n';
    written += line;
  }
}

void write_bit(std::uint8_t* array, std::uint32_t k, char digit) {
  const auto mask = static_cast<std::uint8_t>(1u << (k % 8));
  if (digit == '1') {
    array[k / 8] = static_cast<std::uint8_t>(array[k / 8] | mask);
  } else {
    array[k / 8] = static_cast<std::uint8_t>(array[k / 8] & ~mask);
  }
}

int read_bit(const std::uint8_t* array, std::uint32_t k) {
  return (array[k / 8] >> (k % 8)) & 1;
}

std::uint32_t huffman_cycle(const std::uint8_t* text, std::uint8_t* stream,
                            std::uint8_t* output, std::uint32_t byte_count,
                            HuffmanNode* nodes) {
  const std::int32_t root = build_tree(text, byte_count, nodes);

  // Each code is found leaf to root, then written root end first.
  std::uint32_t k = 0;
  char code[huffman_code_capacity];
  for (std::uint32_t i = 0; i < byte_count; ++i) {
    std::int32_t node = text[i];
    int digits = 0;
    while (nodes[node].parent != unmerged_internal) {
      const std::int32_t parent = nodes[node].parent;
      code[digits++] = nodes[parent].left == node ? '0' : '1';
      node = parent;
    }
    while (digits > 0) write_bit(stream, k++, code[--digits]);
  }

  std::uint32_t r = 0;
  std::uint32_t o = 0;
  do {
    std::int32_t node = root;
    while (nodes[node].left != no_child) {
      node = read_bit(stream, r) != 0 ? nodes[node].right : nodes[node].left;
      ++r;
    }
    output[o++] = nodes[node].symbol;
  } while (r < k);
  return k;
}

std::uint32_t huffman_pass(const std::uint8_t* text, std::uint8_t* stream,
                           std::uint8_t* output, std::uint32_t byte_count,
                           std::uint32_t cycles, HuffmanNode* nodes) {
  const std::uint32_t start = ticks_now();
  for (std::uint32_t c = 0; c < cycles; ++c) {
    huffman_cycle(text, stream, output, byte_count, nodes);
  }
  return ticks_since(start);
}

PassResult run_huffman() {
  const std::uint32_t size = huffman_params.array_bytes;
  // On a failure the arrays already held are released in acquisition order.
  auto* text = static_cast<std::uint8_t*>(mem_acquire_or_abort(size, context_text));
  auto* stream =
      static_cast<std::uint8_t*>(mem_acquire_or_abort(size, context_text, {text}));
  auto* output = static_cast<std::uint8_t*>(
      mem_acquire_or_abort(size, context_text, {text, stream}));
  auto* nodes = static_cast<HuffmanNode*>(mem_acquire_or_abort(
      std::int64_t{huffman_node_count} * std::int64_t{sizeof(HuffmanNode)}, context_text,
      {text, stream, output}));
  // Cleared so that the marking step never reads indeterminate records.
  for (int i = 0; i < huffman_node_count; ++i) nodes[i] = HuffmanNode{};

  // The generator is not reset: each call works on a new text.
  generate_text(text, size - 1, runner_line_bound);
  text[size - 1] = 0;

  HuffmanWork work{text, stream, output, size, nodes};
  return run_workload_passes(huffman_workload, {.count = {.u32 = &huffman_params.loop_count},
                                                .grid = cycle_grid,
                                                .search = nullptr,
                                                .calibration_pass = pass_at,
                                                .measured_pass = pass_at,
                                                .context = &work,
                                                .no_count_found = take_cycle_limit,
                                                .acquire = nullptr,
                                                .release = release_work,
                                                .work_done = nullptr});
}

// How the run driver, the command files and the report see this workload.
namespace {

// Stream positions are 32-bit: at most 8 bits per byte of text.
constexpr std::int64_t huffman_bytes_max = 536870911;

const KeywordRow huffman_keywords[] = {
    size_keyword("HUFARRAYSIZE", {.u32 = &huffman_params.array_bytes}, 2,
                 huffman_bytes_max, "5000", "bytes of text compressed per cycle"),
    count_keyword("HUFFLOOPS", {.u32 = &huffman_params.loop_count}, keyword_u32_max,
                  &huffman_params.calibrated, "compress-and-expand cycles per pass"),
    seconds_keyword("HUFFMINSECONDS", &huffman_params.min_seconds),
};

const WorkloadSize huffman_sizes[] = {
    {"array_bytes", {.u32 = &huffman_params.array_bytes}},
    {"loop_count", {.u32 = &huffman_params.loop_count}},
};

void huffman_details(const std::int64_t* sizes, DetailLines* lines) {
  std::snprintf(lines->first, sizeof lines->first, "  Array size: %lu\n",
                static_cast<unsigned long>(sizes[0]));
  std::snprintf(lines->second, sizeof lines->second, "  Number of loops: %lu\n",
                static_cast<unsigned long>(sizes[1]));
}

}  // namespace

const Workload huffman_workload = {
    .name = "HUFFMAN",
    .group = WorkloadGroup::integer,
    .baseline_rate = 36.062,
    .run = run_huffman,
    .calibrated = &huffman_params.calibrated,
    .min_seconds = &huffman_params.min_seconds,
    .iterations_per_sec = &huffman_params.iterations_per_sec,
    .enable_keyword = "DOHUFF",
    .keywords = huffman_keywords,
    .keyword_count = std::size(huffman_keywords),
    .sizes = huffman_sizes,
    .size_count = std::size(huffman_sizes),
    .details = huffman_details,
    .params = workload_params(huffman_params, huffman_params_defaults),
    .check = check_huffman,
    .check_values = &huffman_check_values,
};
