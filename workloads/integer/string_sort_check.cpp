// String sort validation: the sorted records in order, filling their arrays,
// and hashed.
#include "workloads/integer/string_sort_check.h"

#include "workloads/check_support.h"
#include "workloads/integer/string_sort.h"

namespace {

// Validates the string sort by running its timed pass on fixed data and judging the bytes it
// leaves. The compute step fills a StringSortCheckOutput, and the judge walks each array's length
// bytes, compares neighbouring records and finally compares a hash with the built-in value. The
// same compute and hash steps also produce the generated expected-values file, so check and
// generator cannot drift apart.
constexpr std::size_t stride =
    std::size_t{string_sort_check_bytes} + string_array_spare_bytes;

// Offsets of the records of one array, found from the length bytes. False
// when the records do not end exactly at the array's last byte.
bool find_records(const std::uint8_t* array, std::vector<std::uint32_t>& offsets) {
  // The caller reuses one vector for every array, so offsets of the previous array must go first.
  offsets.clear();
  std::uint32_t at = 0;
  while (at < string_sort_check_bytes) {
    offsets.push_back(at);
    // A record is its length byte plus that many bytes. From offset 8110 a length of 0 lands on
    // 8111 and passes, while a length of 1 lands on 8112 and fails.
    at += std::uint32_t{array[at]} + 1;
  }
  return at == string_sort_check_bytes;
}

}  // namespace

void check_string_sort_compute(StringSortCheckOutput& output) {
  // The pass runs on shared workload state, so it is saved here and must be restored after the
  // pass.
  const CheckState state = check_state_save(string_sort_workload);
  output.arrays.assign(stride * string_sort_check_arrays, 0);
  time_string_sort_pass(output.arrays.data(), string_sort_check_arrays,
                        string_sort_check_bytes);
  check_state_restore(state);
}

std::uint64_t check_string_sort_hash(const StringSortCheckOutput& output) {
  CheckHash hash = hash_start();
  for (std::uint32_t j = 0; j < string_sort_check_arrays; ++j) {
    // One running hash covers the arrays in order. The spare bytes after each array are left out,
    // so their content cannot change the result.
    hash_bytes(hash, output.arrays.data() + j * stride, string_sort_check_bytes);
  }
  return hash.value;
}

bool check_string_sort_judge(const StringSortCheckOutput& output, char* detail,
                             std::size_t detail_size) {
  // The size comes first because all later steps index the buffer by stride without further bounds
  // checks.
  if (output.arrays.size() != stride * string_sort_check_arrays) {
    write_check_detail(detail, detail_size, "%zu bytes of arrays, expected %zu",
                       output.arrays.size(), stride * string_sort_check_arrays);
    return false;
  }
  std::vector<std::uint32_t> offsets;
  for (std::uint32_t j = 0; j < string_sort_check_arrays; ++j) {
    const std::uint8_t* array = output.arrays.data() + j * stride;
    if (!find_records(array, offsets)) {
      write_check_detail(detail, detail_size,
                         "records of array %lu do not fill its %lu bytes",
                         static_cast<unsigned long>(j),
                         static_cast<unsigned long>(string_sort_check_bytes));
      return false;
    }
    for (std::uint32_t i = 1; i < offsets.size(); ++i) {
      // Only a record that strictly precedes its left neighbour fails, so equal records may stand
      // side by side.
      if (string_precedes(offsets.data(), array, i, i - 1) != 0) {
        write_check_detail(detail, detail_size, "record %lu of array %lu out of order",
                           static_cast<unsigned long>(i), static_cast<unsigned long>(j));
        return false;
      }
    }
  }
  // Order and layout alone would accept sorted records with wrong contents; the hash catches
  // those.
  return hash_matches(check_string_sort_hash(output), string_sort_expected_hash, detail,
                      detail_size);
}

bool check_string_sort(char* detail, std::size_t detail_size) {
  StringSortCheckOutput output;
  check_string_sort_compute(output);
  return check_string_sort_judge(output, detail, detail_size);
}

namespace {

void expected_values_bytes(ExpectedBytes& out) {
  expected_bytes_u64(out, string_sort_expected_hash);
}

void write_expected(std::FILE* out) {
  StringSortCheckOutput output;
  // The hash is computed afresh here, not taken from the built-in constant, so a stale constant
  // does not carry over.
  check_string_sort_compute(output);
  expected_file_start(out, "string sort", "workloads/integer/string_sort_check.h");
  expected_hash(out, "string_sort_expected_hash", check_string_sort_hash(output));
}

}  // namespace

const WorkloadCheckValues string_sort_check_values = {
    "workloads/integer/string_sort_expected.cpp", write_expected, nullptr, expected_values_bytes};
