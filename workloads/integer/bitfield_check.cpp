// Bitfield validation: the field after one pass of set, clear and invert runs,
// hashed.
#include "workloads/integer/bitfield_check.h"

#include <cinttypes>

#include "support/prng.h"
#include "workloads/check_support.h"
#include "workloads/integer/bitfield.h"

namespace {

// Runs touch bits 0 .. bit_offset_limit - 2 only.
constexpr std::uint32_t reachable_words = (bit_offset_limit - 2) / 32 + 1;

}  // namespace

void check_bitfield_compute(BitfieldCheckOutput& output) {
  const CheckState state = check_state_save(bitfield_workload);
  // The field must start from known contents, because inverted bits and bits outside every run
  // keep a trace of them in the hash.
  output.field.assign(bitfield_check_words, 0);
  std::vector<BitRunDescriptor> descriptors(bitfield_check_ops);
  // The pass continues the generator's sequence, so without this restart the runs would depend on
  // earlier draws.
  prng_next(1);
  time_bitfield_pass(output.field.data(), descriptors.data(), bitfield_check_ops,
                     &output.bits);
  check_state_restore(state);
}

std::uint64_t check_bitfield_hash(const BitfieldCheckOutput& output) {
  CheckHash hash = hash_start();
  // The limit is 262138 / 32 + 1 = 8192 words; the size test keeps a shorter field in bounds.
  // Words past the limit are left to the judge.
  for (std::uint32_t w = 0; w < reachable_words && w < output.field.size(); ++w) {
    hash_u32(hash, output.field[w]);
  }
  return hash.value;
}

bool check_bitfield_judge(const BitfieldCheckOutput& output, char* detail,
                          std::size_t detail_size) {
  if (output.field.size() != bitfield_check_words) {
    write_check_detail(detail, detail_size, "%zu words, expected %lu",
                       output.field.size(),
                       static_cast<unsigned long>(bitfield_check_words));
    return false;
  }
  // Covers words 8192 to 32767, which the hash omits, so a stray write there would otherwise go
  // unnoticed. The size test above keeps the indexing in range.
  for (std::uint32_t w = reachable_words; w < bitfield_check_words; ++w) {
    if (output.field[w] != 0) {
      write_check_detail(detail, detail_size, "word %lu beyond every run changed",
                         static_cast<unsigned long>(w));
      return false;
    }
  }
  // The count is summed while the runs are drawn, so a mismatch points to the drawing of runs
  // rather than to their application.
  if (output.bits != bitfield_expected_bits) {
    write_check_detail(detail, detail_size, "%llu bits operated on, expected %llu",
                       static_cast<unsigned long long>(output.bits),
                       static_cast<unsigned long long>(bitfield_expected_bits));
    return false;
  }
  return hash_matches(check_bitfield_hash(output), bitfield_expected_hash, detail,
                      detail_size);
}

bool check_bitfield(char* detail, std::size_t detail_size) {
  // The bits member has no initial value; the compute step sets it before the judge reads it.
  BitfieldCheckOutput output;
  check_bitfield_compute(output);
  return check_bitfield_judge(output, detail, detail_size);
}

namespace {

void expected_values_bytes(ExpectedBytes& out) {
  expected_bytes_u64(out, bitfield_expected_hash);
  expected_bytes_u64(out, bitfield_expected_bits);
}

// Records what this build computes, without judging it first.
void write_expected(std::FILE* out) {
  BitfieldCheckOutput output;
  check_bitfield_compute(output);
  expected_file_start(out, "bitfield", "workloads/integer/bitfield_check.h");
  expected_hash(out, "bitfield_expected_hash", check_bitfield_hash(output));
  std::fprintf(out, "const std::uint64_t bitfield_expected_bits = %" PRIu64 "u;\n",
               output.bits);
}

}  // namespace

const WorkloadCheckValues bitfield_check_values = {
    "workloads/integer/bitfield_expected.cpp", write_expected, nullptr, expected_values_bytes};
