// IDEA validation: encrypts and decrypts the workload's fixed plaintext once
// and compares the result with the expected values built into the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "workloads/workload.h"

// The runner's default buffer: 500 blocks.
inline constexpr std::uint32_t idea_check_bytes = 4000;

struct IdeaCheckOutput {
  std::vector<std::uint8_t> plaintext;
  std::vector<std::uint8_t> ciphertext;
  std::vector<std::uint8_t> decrypted;
};

// Key and plaintext from the reset generator as in a run, then one timed
// pass of one loop; the generator and the parameter records are left as
// found.
void check_idea_compute(IdeaCheckOutput& output);
std::uint64_t check_idea_hash(const IdeaCheckOutput& output);
// Decryption restores the plaintext, then the hash of the ciphertext.
bool check_idea_judge(const IdeaCheckOutput& output, char* detail,
                      std::size_t detail_size);
bool check_idea(char* detail, std::size_t detail_size);

// The expected values, in the generated idea_expected.cpp beside this file.
extern const std::uint64_t idea_expected_hash;
// What quorvex_check_values needs to write them and to verify the check.
extern const WorkloadCheckValues idea_check_values;
