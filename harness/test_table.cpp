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
#include "workloads/params.h"

const char* const test_names[test_count] = {
    "NUMERIC SORT", "STRING SORT", "BITFIELD", "FP EMULATION", "FOURIER",
    "ASSIGNMENT",   "IDEA",        "HUFFMAN",  "NEURAL NET",   "LU DECOMPOSITION"};

const double baseline_rates[test_count] = {38.993, 2.238,  5829704.0, 2.084,  879.278,
                                           0.2628, 65.382, 36.062,    0.6225, 19.3031};

TestRunner test_runners[test_count] = {
    run_numeric_sort,  // 0
    run_string_sort,   // 1
    run_bitfield,      // 2
    run_fp_emulation,  // 3
    run_fourier,       // 4
    run_assignment,    // 5
    run_idea,          // 6
    run_huffman,       // 7
    run_neural_net,    // 8
    run_lu,            // 9
};

std::int32_t tests_enabled[test_count];

namespace {

template <typename Record>
constexpr TestRecordFields fields_of(Record& record) {
  return {&record.calibrated, &record.min_seconds, &record.iterations_per_sec};
}

}  // namespace

const TestRecordFields test_records[test_count] = {
    fields_of(numeric_sort_params), fields_of(string_sort_params),
    fields_of(bitfield_params),     fields_of(fp_emulation_params),
    fields_of(fourier_params),      fields_of(assignment_params),
    fields_of(idea_params),         fields_of(huffman_params),
    fields_of(neural_net_params),   fields_of(lu_params)};

bool is_float_test(int index) { return index == 4 || index == 8 || index == 9; }
