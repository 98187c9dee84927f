// IDEA validation: the ciphertext hashed, the decryption compared with the
// plaintext.
#include "workloads/integer/idea_check.h"

#include "support/prng.h"
#include "workloads/check_support.h"
#include "workloads/integer/idea.h"

// Runs one fixed IDEA round trip and decides whether it came out right. check_idea computes into a
// local output and then judges it, while write_expected takes the same computation and prints its
// hash without judging. The generator is shared state, so the reset, the key and the plaintext
// must keep this order: each draw continues where the last one stopped.
void check_idea_compute(IdeaCheckOutput& output) {
  const CheckState state = check_state_save(idea_workload);
  std::uint16_t key[idea_key_words];
  std::uint16_t encryption_subkeys[idea_subkey_count];
  std::uint16_t decryption_subkeys[idea_subkey_count];
  // Comes after the save; the other way round, the restore would bring back the reset generator
  // instead of the caller's.
  prng_next(1);
  draw_idea_key(key);
  expand_idea_key(key, encryption_subkeys);
  invert_idea_key(encryption_subkeys, decryption_subkeys);
  // idea_pass writes through raw pointers, so the buffers need their full size first: 4000 bytes,
  // exactly 500 blocks of 8 with no tail left over.
  output.plaintext.assign(idea_check_bytes, 0);
  output.ciphertext.assign(idea_check_bytes, 0);
  output.decrypted.assign(idea_check_bytes, 0);
  fill_idea_plaintext(output.plaintext.data(), idea_check_bytes);
  idea_pass(output.plaintext.data(), output.ciphertext.data(), output.decrypted.data(),
            idea_check_bytes, 1, encryption_subkeys, decryption_subkeys);
  check_state_restore(state);
}

std::uint64_t check_idea_hash(const IdeaCheckOutput& output) {
  CheckHash hash = hash_start();
  hash_bytes(hash, output.ciphertext.data(), output.ciphertext.size());
  return hash.value;
}

bool check_idea_judge(const IdeaCheckOutput& output, char* detail,
                      std::size_t detail_size) {
  // The loop below indexes by the constant, not by size(), so shorter buffers must be turned away
  // here.
  if (output.plaintext.size() != idea_check_bytes ||
      output.ciphertext.size() != idea_check_bytes ||
      output.decrypted.size() != idea_check_bytes) {
    write_check_detail(detail, detail_size, "buffers of the wrong size");
    return false;
  }
  for (std::uint32_t i = 0; i < idea_check_bytes; ++i) {
    if (output.decrypted[i] != output.plaintext[i]) {
      write_check_detail(detail, detail_size,
                         "decrypted byte %lu differs from the plaintext",
                         static_cast<unsigned long>(i));
      return false;
    }
  }
  // The round trip alone proves little: a cipher that merely copied its input would pass the loop.
  // The hash pins the ciphertext itself.
  return hash_matches(check_idea_hash(output), idea_expected_hash, detail, detail_size);
}

bool check_idea(char* detail, std::size_t detail_size) {
  IdeaCheckOutput output;
  check_idea_compute(output);
  return check_idea_judge(output, detail, detail_size);
}

namespace {

// Takes the constant built into the program, whereas write_expected computes the hash afresh.
void expected_values_bytes(ExpectedBytes& out) {
  expected_bytes_u64(out, idea_expected_hash);
}

void write_expected(std::FILE* out) {
  IdeaCheckOutput output;
  check_idea_compute(output);
  expected_file_start(out, "idea", "workloads/integer/idea_check.h");
  expected_hash(out, "idea_expected_hash", check_idea_hash(output));
}

}  // namespace

const WorkloadCheckValues idea_check_values = {"workloads/integer/idea_expected.cpp",
                                               write_expected, nullptr, expected_values_bytes};
