// FP emulation validation: operands and results of one sweep, hashed field by
// field.
#include "workloads/integer/fp_emulation_check.h"

#include "support/prng.h"
#include "workloads/check_support.h"
#include "workloads/integer/fp_emulation.h"

namespace {

// Field by field, never the record's bytes: the layout and the byte order of
// the host do not enter the hash.
void hash_soft_float(CheckHash& hash, const SoftFloat& n) {
  hash_u8(hash, n.kind);
  hash_u8(hash, n.sign);
  // Conversion to unsigned works modulo 65536, so an exponent of -1 enters the hash as 65535.
  hash_u16(hash, static_cast<std::uint16_t>(n.exponent));
  for (std::uint16_t word : n.significand) hash_u16(hash, word);
}

}  // namespace

void check_fp_emulation_compute(FpEmulationCheckOutput& output) {
  // Saved before the reset below and put back only after the sweep, because filling the operands
  // also advances the generator.
  const CheckState state = check_state_save(fp_emulation_workload);
  // All three arrays get their full length here: the fill and the sweep write through raw pointers
  // and cannot grow a vector.
  output.first.assign(fp_emulation_check_length, SoftFloat{});
  output.second.assign(fp_emulation_check_length, SoftFloat{});
  output.results.assign(fp_emulation_check_length, SoftFloat{});
  // fill_fp_operands continues the generator from wherever it stands, so a draw between this reset
  // and the fill would shift the operands and change the hash.
  prng_next(1);
  fill_fp_operands(output.first.data(), output.second.data(), fp_emulation_check_length);
  // The returned ticks are dropped, since elapsed time varies between runs and has no place in a
  // comparison with fixed values.
  time_fp_sweeps(output.first.data(), output.second.data(), output.results.data(),
                 fp_emulation_check_length, 1);
  check_state_restore(state);
}

std::uint64_t check_fp_emulation_hash(const FpEmulationCheckOutput& output) {
  CheckHash hash = hash_start();
  // The array order is part of the expected value: 3 * 3000 = 9000 records, operands before
  // results.
  for (const auto* array : {&output.first, &output.second, &output.results}) {
    for (const SoftFloat& n : *array) hash_soft_float(hash, n);
  }
  return hash.value;
}

bool check_fp_emulation_judge(const FpEmulationCheckOutput& output, char* detail,
                              std::size_t detail_size) {
  // Sizes come first because the loop below indexes results up to element 2999 without a bounds
  // check.
  if (output.first.size() != fp_emulation_check_length ||
      output.second.size() != fp_emulation_check_length ||
      output.results.size() != fp_emulation_check_length) {
    write_check_detail(detail, detail_size, "arrays of %zu, %zu and %zu, expected %lu",
                       output.first.size(), output.second.size(), output.results.size(),
                       static_cast<unsigned long>(fp_emulation_check_length));
    return false;
  }
  for (std::uint32_t i = 0; i < fp_emulation_check_length; ++i) {
    const SoftFloat& n = output.results[i];
    // Takes sf_kind_nan as the highest valid kind. The mask tests the low three bits of
    // significand[3]: 0x0008 passes, 0x0004 fails. Unlike a hash mismatch, this names the element.
    if (n.kind > sf_kind_nan || n.sign > 1 || (n.significand[3] & 7) != 0) {
      write_check_detail(detail, detail_size, "result %lu is not a rounded record",
                         static_cast<unsigned long>(i));
      return false;
    }
  }
  return hash_matches(check_fp_emulation_hash(output), fp_emulation_expected_hash, detail,
                      detail_size);
}

bool check_fp_emulation(char* detail, std::size_t detail_size) {
  FpEmulationCheckOutput output;
  check_fp_emulation_compute(output);
  return check_fp_emulation_judge(output, detail, detail_size);
}

namespace {

void expected_values_bytes(ExpectedBytes& out) {
  expected_bytes_u64(out, fp_emulation_expected_hash);
}

void write_expected(std::FILE* out) {
  // The hash is computed afresh and not judged against the built-in constant, so after a change in
  // the arithmetic the new value can still be written.
  FpEmulationCheckOutput output;
  check_fp_emulation_compute(output);
  expected_file_start(out, "fp emulation", "workloads/integer/fp_emulation_check.h");
  expected_hash(out, "fp_emulation_expected_hash", check_fp_emulation_hash(output));
}

}  // namespace

const WorkloadCheckValues fp_emulation_check_values = {
    "workloads/integer/fp_emulation_expected.cpp", write_expected, nullptr, expected_values_bytes};
