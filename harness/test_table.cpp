// The test table.
#include "harness/test_table.h"

#include "workloads/float/fourier.h"
#include "workloads/float/lu.h"
#include "workloads/float/neural_net.h"
#include "workloads/integer/assignment.h"
#include "workloads/integer/bitfield.h"
#include "workloads/integer/fp_emulation.h"
#include "workloads/integer/huffman.h"
#include "workloads/integer/idea.h"
#include "workloads/integer/numeric_sort.h"
#include "workloads/integer/string_sort.h"

// The position here is the index that tests_enabled and the test_* functions share. Every slot
// needs an entry: a missing one would be a null pointer, which the loops over the table
// dereference.
const Workload* const test_table[test_count] = {
    &numeric_sort_workload, &string_sort_workload,
    &bitfield_workload,     &fp_emulation_workload,
    &fourier_workload,      &assignment_workload,
    &idea_workload,         &huffman_workload,
    &neural_net_workload,   &lu_workload};

// Zero-initialized, so no test counts as enabled until something sets its entry.
std::int32_t tests_enabled[test_count];

bool is_float_test(int index) {
  // The range test comes first, so an index of -1 gives false and never reads the table.
  return index >= 0 && index < test_count &&
         test_table[index]->group == WorkloadGroup::floating_point;
}

void set_record_defaults() {
  for (const Workload* workload : test_table) workload_set_defaults(*workload);
}
