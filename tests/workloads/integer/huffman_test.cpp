#include "workloads/integer/huffman.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <queue>
#include <sstream>
#include <string>
#include <vector>

#include "support/memory.h"
#include "support/prng.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A text as the runner makes it: generated lines, then the zero byte.
Bytes runner_text(std::uint32_t array_bytes) {
  Bytes text(array_bytes);
  generate_text(text.data(), array_bytes - 1, 500);
  text[array_bytes - 1] = 0;
  return text;
}

// Total code length of an optimal prefix code for the text's byte counts,
// by merging integer counts (the sum of all merged weights).
std::uint64_t optimal_stream_bits(const Bytes& text) {
  std::uint64_t counts[256] = {};
  for (std::uint8_t byte : text) ++counts[byte];
  std::priority_queue<std::uint64_t, std::vector<std::uint64_t>, std::greater<>> queue;
  for (std::uint64_t count : counts) {
    if (count != 0) queue.push(count);
  }
  std::uint64_t total = 0;
  while (queue.size() > 1) {
    const std::uint64_t a = queue.top();
    queue.pop();
    const std::uint64_t b = queue.top();
    queue.pop();
    total += a + b;
    queue.push(a + b);
  }
  return total;
}

struct Cycle {
  std::uint32_t bits;
  Bytes stream;
  Bytes output;
};

Cycle run_cycle(const Bytes& text, std::vector<HuffmanNode>& nodes,
                std::uint8_t stream_fill = 0xA5) {
  Cycle cycle{0, Bytes(text.size(), stream_fill), Bytes(text.size(), 0xEE)};
  cycle.bits = huffman_cycle(text.data(), cycle.stream.data(), cycle.output.data(),
                             static_cast<std::uint32_t>(text.size()), nodes.data());
  return cycle;
}

TEST(HuffmanCycle, ExpansionRestoresTheTextWithAnOptimalStreamLength) {
  std::vector<HuffmanNode> nodes(huffman_node_count);
  // Larger texts first, so that later trees are built over records the
  // earlier ones left behind, as happens from cycle to cycle.
  const std::uint32_t sizes[] = {100000, 5000, 5000, 777, 3, 2};
  prng_next(1);
  for (std::uint32_t size : sizes) {
    const Bytes text = runner_text(size);
    const Cycle cycle = run_cycle(text, nodes);
    EXPECT_EQ(cycle.output, text) << size;
    EXPECT_EQ(cycle.bits, optimal_stream_bits(text)) << size;
    EXPECT_LE(cycle.bits, std::uint64_t{5} * size) << size;
  }
}

TEST(HuffmanCycle, TwoByteTextGivesTheBitsOneThenZero) {
  std::vector<HuffmanNode> nodes(huffman_node_count);
  const Bytes text = runner_text(2);
  ASSERT_EQ(text, (Bytes{'\n', 0}));
  const Cycle cycle = run_cycle(text, nodes, 0xFF);
  EXPECT_EQ(cycle.bits, 2u);
  // Bit 0 set, bit 1 cleared, the bits past the stream left alone.
  EXPECT_EQ(cycle.stream[0], 0xFD);
  EXPECT_EQ(cycle.stream[1], 0xFF);
  EXPECT_EQ(cycle.output, text);
  EXPECT_EQ(nodes[256].left, 0);
  EXPECT_EQ(nodes[256].right, '\n');
}

// Counts a, b, c, d: 1 each, e: 4. Every merge meets a tie: a and b (lower
// byte first), then c and d, then the two internal nodes (older first),
// then e against an internal node (the leaf first).
TEST(HuffmanCycle, EqualFrequenciesGoLeftToTheLowerIndex) {
  std::vector<HuffmanNode> nodes(huffman_node_count);
  const Bytes text = {'e', 'd', 'c', 'b', 'a', 'e', 'e', 'e'};
  const Cycle cycle = run_cycle(text, nodes);

  struct Expected {
    int node;
    std::int32_t left;
    std::int32_t right;
    float frequency;
  };
  const Expected internal[] = {{256, 'a', 'b', 0.25f},
                               {257, 'c', 'd', 0.25f},
                               {258, 256, 257, 0.5f},
                               {259, 'e', 258, 1.0f}};
  for (const Expected& e : internal) {
    EXPECT_EQ(nodes[e.node].left, e.left) << e.node;
    EXPECT_EQ(nodes[e.node].right, e.right) << e.node;
    EXPECT_EQ(nodes[e.node].frequency, e.frequency) << e.node;
  }
  EXPECT_EQ(nodes[259].parent, -2);
  EXPECT_EQ(nodes['e'].parent, 259);
  EXPECT_EQ(nodes['f'].parent, 32000);

  // e = 0, a = 100, b = 101, c = 110, d = 111, written root end first from
  // bit 0 up: e d c b a e e e -> 0 111 110 101 100 0 0 0.
  EXPECT_EQ(cycle.bits, 16u);
  EXPECT_EQ(cycle.stream[0], 0b10111110);
  EXPECT_EQ(cycle.stream[1], 0b00000110);
  EXPECT_EQ(cycle.output, text);
}

TEST(HuffmanBits, WriteSetsOnlyForTheDigitOneAndReadSeesIt) {
  Bytes array(3, 0);
  write_bit(array.data(), 0, '1');
  write_bit(array.data(), 9, '1');
  write_bit(array.data(), 23, '1');
  EXPECT_EQ(array, (Bytes{0x01, 0x02, 0x80}));
  write_bit(array.data(), 9, '0');
  write_bit(array.data(), 23, 1);  // not the character '1'
  EXPECT_EQ(array, (Bytes{0x01, 0x00, 0x00}));
  EXPECT_NE(read_bit(array.data(), 0), 0);
  for (std::uint32_t k = 1; k < 24; ++k) EXPECT_EQ(read_bit(array.data(), k), 0) << k;
}

bool is_table_word(const std::string& token) {
  for (const char* word : huffman_words) {
    if (token == word) return true;
  }
  return false;
}

bool is_word_prefix(const std::string& token) {
  for (const char* word : huffman_words) {
    if (std::strncmp(word, token.c_str(), token.size()) == 0) return true;
  }
  return false;
}

// A text of n bytes is the first n - 1 bytes of any longer text from the same
// generator state followed by a line feed: the last line is cut, the draws
// before it are the same.
TEST(HuffmanText, FillsExactlyTheLengthWithCutLinesOfTableWords) {
  prng_next(1);
  const std::uint32_t long_length = 20000;
  Bytes longer(long_length);
  generate_text(longer.data(), long_length, 500);

  const std::uint32_t lengths[] = {1, 2, 6, 7, 499, 500, 1234, long_length};
  for (std::uint32_t length : lengths) {
    Bytes text(length + 1, 0xEE);
    prng_next(1);
    generate_text(text.data(), length, 500);
    EXPECT_EQ(text[length], 0xEE) << length;  // nothing past the end
    EXPECT_EQ(text[length - 1], '\n') << length;
    EXPECT_TRUE(std::equal(text.begin(), text.begin() + length - 1, longer.begin()))
        << length;
  }

  // Every line: 6..499 bytes (the last may be shorter), whole table words
  // each followed by one space, the last word possibly cut short.
  std::string all(longer.begin(), longer.end());
  std::istringstream lines(all);
  std::string line;
  std::size_t consumed = 0;
  while (std::getline(lines, line)) {
    consumed += line.size() + 1;
    if (consumed < long_length) {
      EXPECT_GE(line.size() + 1, 6u);
    }
    EXPECT_LE(line.size() + 1, 499u);
    if (line.empty()) continue;  // a lone line feed
    std::vector<std::string> tokens;
    std::istringstream words(line);
    for (std::string token; std::getline(words, token, ' ');) tokens.push_back(token);
    if (!line.empty() && line.back() == ' ') tokens.push_back("");
    ASSERT_FALSE(tokens.empty()) << line;
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
      EXPECT_TRUE(is_table_word(tokens[i])) << tokens[i];
    }
    EXPECT_TRUE(is_word_prefix(tokens.back())) << tokens.back();
  }
  EXPECT_EQ(consumed, long_length);
}

TEST(HuffmanRunner, UsesTheGivenLoopCountAndReleasesItsArrays) {
  for (std::uint32_t size : {2u, 5000u}) {
    test_support::reset_workload_state();
    huffman_params.calibrated = 1;
    huffman_params.loop_count = 3;
    huffman_params.array_bytes = size;
    huffman_params.min_seconds = 0;
    run_huffman();
    EXPECT_EQ(huffman_params.calibrated, 1);
    EXPECT_EQ(huffman_params.loop_count, 3u);
    EXPECT_GE(huffman_params.iterations_per_sec, 0.0);
    EXPECT_EQ(allocation_count, 0);
  }
  test_support::reset_workload_state();
}

// The built program: the report rows of a run with a given size and loop
// count, and the refusal of a size whose stream could pass 2^32 bits.
TEST(HuffmanEndToEnd, RunsTheGivenLoopsOrRefusesTheSize) {
  struct Case {
    const char* commands;
    int exit_status;
    std::string tail;
  };
  const Case cases[] = {
      {"HUFARRAYSIZE=2\nHUFFLOOPS=3\n", 0,
       "  Array size: 2\n  Number of loops: 3\n...done...\n"},
      {"HUFARRAYSIZE=536870912\nHUFFLOOPS=1\n", 1,
       "**Setting out of range: HUFARRAYSIZE=536870912 (accepted: 2 to 536870911)\n"},
  };
  for (const Case& c : cases) {
    test_support::TempDir dir;
    const auto result = test_support::run_commands(
        dir,
        std::string("CUSTOMRUN=T\nDOHUFF=T\nALLSTATS=T\nMINSECONDS=0\n") + c.commands);
    EXPECT_EQ(result.exit_status, c.exit_status) << result.output;
    EXPECT_TRUE(test_support::ends_with(result.output, c.tail)) << result.output;
    if (c.exit_status == 0) {
      EXPECT_NE(result.output.find("\nHUFFMAN:  Iterations/sec.: "), std::string::npos);
    }
  }
}

}  // namespace
