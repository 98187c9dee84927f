// FP emulation validation: one sweep of software floating-point arithmetic
// over fixed operands, compared with the expected values built into the
// program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "workloads/integer/soft_float.h"
#include "workloads/workload.h"

// The runner's default array length: 3000 elements cycle through the
// operation pattern (add, subtract, multiply, divide) 187 times, on operands
// of both signs, so additions and subtractions take both the magnitude-sum
// path (with and without a carry out) and the magnitude-difference path.
inline constexpr std::uint32_t fp_emulation_check_length = 3000;

struct FpEmulationCheckOutput {
  std::vector<SoftFloat> first;  // operands as made by sf_from_int and sf_divide
  std::vector<SoftFloat> second;
  std::vector<SoftFloat> results;  // one timed sweep
};

// Operands from the reset generator (a run continues the sequence; the
// check starts it afresh so the operands are always the same), then one
// sweep; the generator and the parameter records are left as found.
void check_fp_emulation_compute(FpEmulationCheckOutput& output);
std::uint64_t check_fp_emulation_hash(const FpEmulationCheckOutput& output);
// Every result a valid, rounded record (known kind, guard bits clear), then
// the hash of every operand and result field.
bool check_fp_emulation_judge(const FpEmulationCheckOutput& output, char* detail,
                              std::size_t detail_size);
bool check_fp_emulation(char* detail, std::size_t detail_size);

// The expected values, in the generated fp_emulation_expected.cpp beside this file.
extern const std::uint64_t fp_emulation_expected_hash;
// What quorvex_check_values needs to write them and to verify the check.
extern const WorkloadCheckValues fp_emulation_check_values;
