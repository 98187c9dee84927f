// Numeric sort validation: the sorted arrays in order and hashed.
#include "workloads/integer/numeric_sort_check.h"

#include "workloads/check_support.h"
#include "workloads/integer/numeric_sort.h"

// Sorts two identical generated arrays through the workload's own timed pass and decides whether
// the result is right. check_numeric_sort computes and then judges, testing order before the hash;
// write_expected shares the computation but prints the hash unjudged. The pass resets the
// generator itself, which is why the state is saved before it and restored after.
void check_numeric_sort_compute(NumericSortCheckOutput& output) {
  const CheckState state = check_state_save(numeric_sort_workload);
  // The zeros only provide room: the pass fills all 2 * 8111 = 16222 values before sorting.
  output.arrays.assign(std::size_t{numeric_sort_check_length} * numeric_sort_check_arrays,
                       0);
  time_numeric_sort_pass(output.arrays.data(), numeric_sort_check_length,
                         numeric_sort_check_arrays);
  check_state_restore(state);
}

// Values go in by position, across both arrays, so the hash depends on their order as well as
// their content.
std::uint64_t check_numeric_sort_hash(const NumericSortCheckOutput& output) {
  CheckHash hash = hash_start();
  for (std::int32_t value : output.arrays) hash_i32(hash, value);
  return hash.value;
}

bool check_numeric_sort_judge(const NumericSortCheckOutput& output, char* detail,
                              std::size_t detail_size) {
  const std::size_t total = output.arrays.size();
  if (total != std::size_t{numeric_sort_check_length} * numeric_sort_check_arrays) {
    write_check_detail(detail, detail_size, "%zu values, expected %lu", total,
                       static_cast<unsigned long>(numeric_sort_check_length) *
                           numeric_sort_check_arrays);
    return false;
  }
  for (std::size_t i = 1; i < total; ++i) {
    // Neighbours in different arrays have no order between them: index 8111 is the smallest value
    // of array 1, right after the largest of array 0.
    if (i % numeric_sort_check_length == 0) continue;  // the next array starts
    if (output.arrays[i] < output.arrays[i - 1]) {
      // Index 8112, for example, is reported as element 1 of array 1.
      write_check_detail(detail, detail_size, "element %zu of array %zu out of order",
                         i % numeric_sort_check_length, i / numeric_sort_check_length);
      return false;
    }
  }
  // Order alone would accept arrays of equal values or with numbers lost and others repeated; the
  // hash ties the result to the expected data.
  return hash_matches(check_numeric_sort_hash(output), numeric_sort_expected_hash, detail,
                      detail_size);
}

bool check_numeric_sort(char* detail, std::size_t detail_size) {
  NumericSortCheckOutput output;
  check_numeric_sort_compute(output);
  return check_numeric_sort_judge(output, detail, detail_size);
}

namespace {

void expected_values_bytes(ExpectedBytes& out) {
  expected_bytes_u64(out, numeric_sort_expected_hash);
}

void write_expected(std::FILE* out) {
  NumericSortCheckOutput output;
  check_numeric_sort_compute(output);
  // The header named here declares the constant that the next call writes.
  expected_file_start(out, "numeric sort", "workloads/integer/numeric_sort_check.h");
  expected_hash(out, "numeric_sort_expected_hash", check_numeric_sort_hash(output));
}

}  // namespace

const WorkloadCheckValues numeric_sort_check_values = {
    "workloads/integer/numeric_sort_expected.cpp", write_expected, nullptr, expected_values_bytes};
