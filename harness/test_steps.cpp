// Steps of one test shared by the run driver and the worker.
#include "harness/test_steps.h"

#include "harness/test_table.h"
#include "protocol/worker_protocol.h"
#include "support/sha256.h"
#include "workloads/check_support.h"

namespace {

// All four members must agree. test_sizes_text takes a match to mean that a keyword and a size
// stand for the same setting.
bool same_field(const SettingField& a, const SettingField& b) {
  return a.i32 == b.i32 && a.u32 == b.u32 && a.u16 == b.u16 && a.text == b.text;
}

}  // namespace

std::vector<SizeValue> test_sizes(int index) {
  const Workload& workload = *test_table[index];
  std::vector<SizeValue> sizes;
  for (std::size_t k = 0; k < workload.size_count; ++k) {
    sizes.push_back({workload.sizes[k].name, setting_field_value(workload.sizes[k].field)});
  }
  return sizes;
}

std::string test_sizes_text(int index) {
  const Workload& workload = *test_table[index];
  std::string text;
  for (std::size_t k = 0; k < workload.size_count; ++k) {
    const WorkloadSize& size = workload.sizes[k];
    const char* name = size.name;
    for (std::size_t r = 0; r < workload.keyword_count; ++r) {
      // The search does not stop at a match, so if several keywords share the field, the last one
      // gives the name.
      if (same_field(workload.keywords[r].field, size.field)) name = workload.keywords[r].name;
    }
    if (!text.empty()) text += ',';
    text += name;
    text += '=';
    text += std::to_string(setting_field_value(size.field));
  }
  return text;
}

const KeywordRow& test_count_row(int index) {
  const Workload& workload = *test_table[index];
  for (std::size_t r = 0; r < workload.keyword_count; ++r) {
    // Compares addresses, not flag values: the count's row is the one pointing at the workload's
    // own calibrated flag, whatever that flag holds now.
    if (workload.keywords[r].marks_calibrated == workload.calibrated) {
      return workload.keywords[r];
    }
  }
  // Every workload has a count keyword (the workload table's tests say so).
  return workload.keywords[0];
}

bool test_check_passes(int index, char* detail, std::size_t detail_size) {
  const Workload& workload = *test_table[index];
  // `detail` is left untouched here, so a caller that reads it after a pass must have initialized
  // it.
  if (workload.check == nullptr) return true;
  return workload.check(detail, detail_size);
}

int test_index_of_key(const std::string& key) {
  // Callers must test for -1 before going on, because the other functions here index test_table
  // without a range check.
  for (int i = 0; i < test_count; ++i) {
    if (test_key(i) == key) return i;
  }
  return -1;
}

std::string test_key(int index) { return protocol_test_key(test_table[index]->name); }

std::string test_check_digest(int index, bool perturbed) {
  const Workload& workload = *test_table[index];
  ExpectedBytes expected;
  // A test without expected values gets the digest of zero bytes, so every test still has one to
  // report.
  if (workload.check_values != nullptr && workload.check_values->expected != nullptr) {
    workload.check_values->expected(expected);
  }
  // Appending, rather than altering a byte, changes the input even when the list is empty.
  if (perturbed) expected.bytes.push_back(1);
  return sha256_hex(expected.bytes.data(), expected.bytes.size());
}
