// Huffman validation: the expanded text compared with the original, the
// compressed stream hashed.
#include "workloads/integer/huffman_check.h"

#include <cinttypes>

#include "support/prng.h"
#include "workloads/check_support.h"
#include "workloads/integer/huffman.h"

namespace {

// The runner's line bound.
constexpr std::uint16_t line_bound = 500;

}  // namespace

void check_huffman_compute(HuffmanCheckOutput& output) {
  const CheckState state = check_state_save(huffman_workload);
  output.text.assign(huffman_check_bytes, 0);
  // The zero fill matters for the hash: write_bit changes one bit at a time, so the unused high
  // bits of the last stream byte stay 0.
  output.stream.assign(huffman_check_bytes, 0);
  output.output.assign(huffman_check_bytes, 0);
  // The records start cleared because build_tree reads the frequency of all 512 when marking them,
  // before it has made any internal node.
  std::vector<HuffmanNode> nodes(huffman_node_count, HuffmanNode{});
  prng_next(1);
  // Lines fill the first 4999 bytes and the last byte is 0, as in a run. That zero is compressed
  // too, so it counts as one of the text's byte values and gets its own code.
  generate_text(output.text.data(), huffman_check_bytes - 1, line_bound);
  output.text[huffman_check_bytes - 1] = 0;
  output.bits = huffman_cycle(output.text.data(), output.stream.data(),
                              output.output.data(), huffman_check_bytes, nodes.data());
  check_state_restore(state);
}

std::uint64_t check_huffman_hash(const HuffmanCheckOutput& output) {
  CheckHash hash = hash_start();
  // Bits rounded up to whole bytes: 21356 bits give 21363 / 8 = 2670, the last byte holding only 4
  // stream bits.
  const std::size_t used = (std::size_t{output.bits} + 7) / 8;
  // The cap keeps the read inside the buffer whatever bits says; write_expected calls this without
  // the size checks of the judge.
  hash_bytes(hash, output.stream.data(),
             used < output.stream.size() ? used : output.stream.size());
  return hash.value;
}

bool check_huffman_judge(const HuffmanCheckOutput& output, char* detail,
                         std::size_t detail_size) {
  if (output.text.size() != huffman_check_bytes ||
      output.stream.size() != huffman_check_bytes ||
      output.output.size() != huffman_check_bytes) {
    write_check_detail(detail, detail_size, "buffers of the wrong size");
    return false;
  }
  // The round trip needs no stored value, so it is tested first and reports the first index that
  // differs.
  for (std::uint32_t i = 0; i < huffman_check_bytes; ++i) {
    if (output.output[i] != output.text[i]) {
      write_check_detail(detail, detail_size, "expanded byte %lu differs from the text",
                         static_cast<unsigned long>(i));
      return false;
    }
  }
  // The hash alone could miss a small change in length: 21355 bits also round up to 2670 bytes.
  if (output.bits != huffman_expected_bits) {
    write_check_detail(detail, detail_size, "stream of %lu bits, expected %lu",
                       static_cast<unsigned long>(output.bits),
                       static_cast<unsigned long>(huffman_expected_bits));
    return false;
  }
  return hash_matches(check_huffman_hash(output), huffman_expected_hash, detail,
                      detail_size);
}

bool check_huffman(char* detail, std::size_t detail_size) {
  HuffmanCheckOutput output;
  check_huffman_compute(output);
  return check_huffman_judge(output, detail, detail_size);
}

namespace {

// Hash first, then the bit count widened to 64 bits; these are the built-in constants, whereas
// write_expected computes its values anew.
void expected_values_bytes(ExpectedBytes& out) {
  expected_bytes_u64(out, huffman_expected_hash);
  expected_bytes_u64(out, huffman_expected_bits);
}

void write_expected(std::FILE* out) {
  HuffmanCheckOutput output;
  check_huffman_compute(output);
  expected_file_start(out, "huffman", "workloads/integer/huffman_check.h");
  expected_hash(out, "huffman_expected_hash", check_huffman_hash(output));
  // The printed type and the u suffix match the extern declaration of huffman_expected_bits in the
  // header, which the generated file includes.
  std::fprintf(out, "const std::uint32_t huffman_expected_bits = %" PRIu32 "u;\n",
               output.bits);
}

}  // namespace

const WorkloadCheckValues huffman_check_values = {
    "workloads/integer/huffman_expected.cpp", write_expected, nullptr, expected_values_bytes};
