// Tests for the ten workloads' validation checks: each passes on this build,
// leaves the process as it found it, fails on a fault planted in its output,
// and runs on data that takes the paths the timed work takes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "harness/test_table.h"
#include "support/memory.h"
#include "support/prng.h"
#include "workloads/float/fourier_check.h"
#include "workloads/float/lu.h"
#include "workloads/float/lu_check.h"
#include "workloads/float/neural_net_check.h"
#include "workloads/float/training_data.h"
#include "workloads/integer/assignment.h"
#include "workloads/integer/assignment_check.h"
#include "workloads/integer/bitfield_check.h"
#include "workloads/integer/fp_emulation.h"
#include "workloads/integer/fp_emulation_check.h"
#include "workloads/integer/huffman.h"
#include "workloads/integer/huffman_check.h"
#include "workloads/integer/idea_check.h"
#include "workloads/integer/numeric_sort.h"
#include "workloads/integer/numeric_sort_check.h"
#include "workloads/integer/string_sort.h"
#include "workloads/integer/string_sort_check.h"

namespace {

// Every workload of the test table, through its descriptor's check.
TEST(WorkloadChecks, EveryCheckPassesOnThisBuild) {
  for (const Workload* workload : test_table) {
    // Starts empty so that the failure message below prints a valid string even when a check fails
    // without writing a reason.
    char detail[256] = "";
    EXPECT_TRUE(workload->check(detail, sizeof detail))
        << workload->name << ": " << detail;
  }
}

// Everything a check could disturb, captured byte for byte.
struct ProcessState {
  // Two of these, taken before and after a check, are compared member by member. scale_factors
  // holds only the global pointer, so it shows whether the pointer was put back and says nothing
  // of the doubles behind it; network and params are full copies.
  PrngState prng;
  std::vector<unsigned char> params;
  TrainingSetCopy training_set;
  double* scale_factors;
  NeuralNetState network;
  int allocations;
};

// Joins the parameter records of all workloads in the test table into one byte string, in table
// order, so two calls line up byte for byte and one vector comparison covers every record. Copying
// raw bytes keeps this independent of each record's type.
std::vector<unsigned char> params_bytes() {
  std::vector<unsigned char> bytes;
  const auto add = [&bytes](const void* record, std::size_t size) {
    // The old size is where the new record goes. It is read before the resize, and data() is asked
    // for after it, because growing the vector may move its storage.
    const std::size_t at = bytes.size();
    bytes.resize(at + size);
    std::memcpy(bytes.data() + at, record, size);
  };
  for (const Workload* workload : test_table) {
    add(workload->params.record, workload->params.size);
  }
  return bytes;
}

ProcessState capture() {
  // The initialisers follow the order in which ProcessState declares its members. The training set
  // starts as {} and is filled by the call below, which writes through a reference instead of
  // returning a value.
  ProcessState state{prng_save(),       params_bytes(), {},
                     row_scale_factors, nnet_state,     allocation_count};
  save_training_set(state.training_set);
  return state;
}

// The generator mid-sequence, records and a training set that no run would
// have, and network arrays holding values training never leaves: a check
// that touched any of them would show.
TEST(WorkloadChecks, EveryCheckLeavesTheProcessAsItFoundIt) {
  // Gives the global pointer a recognisable, non-null value that belongs to this test. The array
  // must outlive every use of row_scale_factors, hence the reset after the loop.
  double scale_factors[lu_order] = {};
  for (const Workload* workload : test_table) {
    // The whole disturbed state is set up again for each workload, so every check is judged from
    // the same start and a change made by one cannot hide or cause a difference in the next.
    prng_next(1);
    for (int i = 0; i < 5; ++i) prng_next(0);
    // Filling by bytes reaches every field and any padding of the record, whatever the field
    // types, so a write to any part of it shows in the comparison unless it happens to store the
    // same byte.
    std::memset(&numeric_sort_params, 0x5a, sizeof numeric_sort_params);
    std::memset(&fp_emulation_params, 0x3c, sizeof fp_emulation_params);
    huffman_params.loop_count = 321;
    neural_net_params.loop_count = 17;
    pattern_count = 3;
    for (auto& pattern : input_patterns) {
      for (double& input : pattern) input = 0.5;
    }
    // A check that needs scale factors of its own has to restore this address before it returns.
    row_scale_factors = scale_factors;
    nnet_state.mid_weights[0][0] = 123.0;
    nnet_state.epoch_peak_error = -1.0;
    // Must come after all the planting above and directly before the check; anything set later
    // would be reported as the check's doing.
    const ProcessState before = capture();

    char detail[256] = "";
    EXPECT_TRUE(workload->check(detail, sizeof detail))
        << workload->name << ": " << detail;

    const ProcessState after = capture();
    EXPECT_EQ(after.prng.last, before.prng.last) << workload->name;
    EXPECT_EQ(after.prng.before_last, before.prng.before_last) << workload->name;
    EXPECT_EQ(after.params, before.params) << workload->name;
    // Compared as bytes, not as doubles: 0.0 and -0.0 count as different, and a NaN left untouched
    // counts as equal to itself.
    EXPECT_EQ(std::memcmp(&after.training_set, &before.training_set,
                          sizeof before.training_set),
              0)
        << workload->name;
    EXPECT_EQ(after.scale_factors, before.scale_factors) << workload->name;
    EXPECT_EQ(std::memcmp(&after.network, &before.network, sizeof before.network), 0)
        << workload->name;
    // An equal count means the check released as many blocks as it acquired.
    EXPECT_EQ(after.allocations, before.allocations) << workload->name;
  }
  // The local array ends with this test, so the global must not keep pointing at it.
  row_scale_factors = nullptr;
}

// The signatures shared by the checks' two halves: one fills an output, the other only reads it
// and writes its reason into a buffer of the given size. That split is what lets a fault be placed
// in between.
template <typename Output>
using Compute = void (*)(Output&);
template <typename Output>
using Judge = bool (*)(const Output&, char*, std::size_t);
using PlantedJudge = std::function<bool(std::string& detail)>;

// Computes the check's output, plants the fault, judges the result.
template <typename Output>
PlantedJudge planted(Compute<Output> compute, Judge<Output> judge,
                     std::function<void(Output&)> fault) {
  // Nothing is computed until the returned function is called, and each call makes its own output,
  // so one case's fault cannot reach another. Capturing the typed functions here hides Output from
  // the caller, which lets outputs of different types share one table. The table names Output
  // explicitly because it cannot be deduced from a lambda passed as a std::function.
  return [compute, judge, fault](std::string& detail) {
    // Kept on the heap so that the size of an output does not matter to the stack; make_unique
    // also value-initialises it.
    auto output = std::make_unique<Output>();
    compute(*output);
    fault(*output);
    char text[256] = "";
    const bool passed = judge(*output, text, sizeof text);
    detail = text;
    return passed;
  };
}

// detail_part ties a failure to its cause: the judge must reject the output with a message
// containing this text, so a rejection for some other reason does not satisfy the case.
struct FaultCase {
  const char* name;
  PlantedJudge judge;
  const char* detail_part;  // nullptr: the output must still pass
};

// Steps towards positive infinity, so a negative value gets smaller in magnitude. From 1.0, two
// steps give 1 + 2^-51, as neighbours just above 1.0 are 2^-52 apart.
double ulps_away(double value, int ulps) {
  for (int i = 0; i < ulps; ++i) value = std::nextafter(value, INFINITY);
  return value;
}

// Records of array 0 in reverse order: the same bytes, out of order.
void reverse_records(StringSortCheckOutput& o) {
  // The records are copied out first because they change places within the same bytes. Records of
  // 2 and 4 bytes start at 0 and 2; reversed, they start at 0 and 4, so writing in place would
  // destroy data still to be read. The total size is unchanged, so the array stays exactly filled
  // and only the order is wrong.
  std::vector<std::vector<std::uint8_t>> records;
  for (std::uint32_t at = 0; at < string_sort_check_bytes; at += o.arrays[at] + 1u) {
    records.emplace_back(o.arrays.begin() + at, o.arrays.begin() + at + o.arrays[at] + 1);
  }
  std::size_t at = 0;
  for (auto record = records.rbegin(); record != records.rend(); ++record) {
    std::copy(record->begin(), record->end(), o.arrays.begin() + at);
    at += record->size();
  }
}

// The last character of the last record of length 2 or more: comparisons
// read only the first length - 1 characters, so order cannot see it.
void change_last_character(StringSortCheckOutput& o) {
  // Relies on the data holding a record of length 2 or more; offset 0 is itself a length byte, not
  // a character.
  std::uint32_t chosen = 0;
  for (std::uint32_t at = 0; at < string_sort_check_bytes; at += o.arrays[at] + 1u) {
    // The length byte sits at `at`, so the last character is length bytes further on: a record at
    // 10 with length 3 covers 10 to 13 and its last character is at 13.
    if (o.arrays[at] >= 2) chosen = at + o.arrays[at];
  }
  o.arrays[chosen] ^= 1;
}

// The last record of array 1 claims more bytes than the array holds.
void lengthen_last_record(StringSortCheckOutput& o) {
  // Arrays lie one stride apart, the used bytes plus the spare bytes. Damaging the second one
  // shows that the judge looks beyond array 0.
  std::uint8_t* array =
      o.arrays.data() + string_sort_check_bytes + string_array_spare_bytes;
  std::uint32_t last = 0;
  // Each step skips the length byte and its characters, so when the walk ends `last` holds the
  // start of the final record.
  for (std::uint32_t at = 0; at < string_sort_check_bytes; at += array[at] + 1u)
    last = at;
  array[last] = 255;
}

// Finds the first index whose right neighbour differs, because exchanging two equal values would
// plant no fault. For 4, 4, 7 it returns 1, and the exchange gives 4, 7, 4. The values must not
// all be equal, since the loop has no other end.
std::size_t first_rise(const std::vector<std::int32_t>& values) {
  std::size_t i = 0;
  while (values[i] == values[i + 1]) ++i;
  return i;
}

// Looks through one row of the row-major marks for the value 1, which stands for an assigned zero,
// and gives -1 if the row has none. The faults below use the result directly as an index, so they
// need a solved output in which that row is assigned.
int assigned_column(const AssignmentCheckOutput& o, int row) {
  for (int c = 0; c < assignment_size; ++c) {
    if (o.zero_marks[row * assignment_size + c] == 1) return c;
  }
  return -1;
}

// Each group of cases aims at the separate conditions of one judge: a structural fault must be
// named as such, while a fault that keeps the structure intact must be caught by the hash or a
// tolerance. Cases with a null detail_part guard the other side, that small permitted deviations
// are not rejected.
TEST(WorkloadChecks, EachCheckFailsOnAFaultPlantedInItsOutput) {
  const FaultCase cases[] = {
      {"numeric sort: neighbours exchanged",
       planted<NumericSortCheckOutput>(check_numeric_sort_compute,
                                       check_numeric_sort_judge,
                                       [](NumericSortCheckOutput& o) {
                                         // The pair must differ, or the exchange would leave the
                                         // output as it was.
                                         const std::size_t i = first_rise(o.arrays);
                                         std::swap(o.arrays[i], o.arrays[i + 1]);
                                       }),
       "out of order"},
      {"numeric sort: largest value raised, order kept",
       planted<NumericSortCheckOutput>(check_numeric_sort_compute,
                                       check_numeric_sort_judge,
                                       [](NumericSortCheckOutput& o) {
                                         // The last element of the first sorted array can grow
                                         // without breaking the ascending order, so only the hash
                                         // can notice.
                                         o.arrays[numeric_sort_check_length - 1] += 1;
                                       }),
       "hash 0x"},
      {"string sort: records reversed",
       planted<StringSortCheckOutput>(check_string_sort_compute, check_string_sort_judge,
                                      reverse_records),
       "out of order"},
      {"string sort: a character order cannot see",
       planted<StringSortCheckOutput>(check_string_sort_compute, check_string_sort_judge,
                                      change_last_character),
       "hash 0x"},
      {"string sort: the last record's length byte",
       planted<StringSortCheckOutput>(check_string_sort_compute, check_string_sort_judge,
                                      lengthen_last_record),
       "records of array 1 do not fill"},
      {"bitfield: one bit of a reachable word",
       planted<BitfieldCheckOutput>(check_bitfield_compute, check_bitfield_judge,
                                    [](BitfieldCheckOutput& o) { o.field[100] ^= 1; }),
       "hash 0x"},
      {"bitfield: a word beyond every run",
       planted<BitfieldCheckOutput>(check_bitfield_compute, check_bitfield_judge,
                                    [](BitfieldCheckOutput& o) { o.field[9000] = 1; }),
       "word 9000 beyond every run"},
      {"bitfield: the bit count",
       planted<BitfieldCheckOutput>(check_bitfield_compute, check_bitfield_judge,
                                    [](BitfieldCheckOutput& o) { o.bits += 1; }),
       "bits operated on"},
      {"fp emulation: a result's last kept bit",
       planted<FpEmulationCheckOutput>(
           check_fp_emulation_compute, check_fp_emulation_judge,
           [](FpEmulationCheckOutput& o) { o.results[5].significand[3] ^= 8; }),
       "hash 0x"},
      {"fp emulation: a guard bit left set",
       planted<FpEmulationCheckOutput>(
           check_fp_emulation_compute, check_fp_emulation_judge,
           [](FpEmulationCheckOutput& o) { o.results[7].significand[3] |= 1; }),
       "result 7 is not a rounded record"},
      {"fp emulation: an operand's exponent",
       planted<FpEmulationCheckOutput>(
           check_fp_emulation_compute, check_fp_emulation_judge,
           [](FpEmulationCheckOutput& o) { o.second[0].exponent += 1; }),
       "hash 0x"},
      {"fourier: a coefficient twice its tolerance away",
       planted<FourierCheckOutput>(
           check_fourier_compute, check_fourier_judge,
           [](FourierCheckOutput& o) { o.cosine[3] += 2 * fourier_cosine_tolerance[3]; }),
       "coefficient a[3]"},
      {"fourier: a coefficient not a number",
       planted<FourierCheckOutput>(check_fourier_compute, check_fourier_judge,
                                   [](FourierCheckOutput& o) { o.sine[99] = NAN; }),
       "coefficient b[99]"},
      {"fourier: a coefficient half its tolerance away",
       planted<FourierCheckOutput>(
           check_fourier_compute, check_fourier_judge,
           [](FourierCheckOutput& o) { o.sine[50] -= 0.5 * fourier_sine_tolerance[50]; }),
       nullptr},
      {"assignment: a second zero assigned in a column",
       planted<AssignmentCheckOutput>(
           check_assignment_compute, check_assignment_judge,
           [](AssignmentCheckOutput& o) {
             // Row 1 gets a second mark, in the column that row 0 already holds. If row 0 is
             // assigned column 7, this sets the mark at index assignment_size + 7.
             o.zero_marks[1 * assignment_size + assigned_column(o, 0)] = 1;
           }),
       "breaks the permutation"},
      {"assignment: a row left unassigned",
       planted<AssignmentCheckOutput>(
           check_assignment_compute, check_assignment_judge,
           [](AssignmentCheckOutput& o) {
             // Clears the row's only assigned mark and leaves the other rows alone, so the message
             // has to name row 5.
             o.zero_marks[5 * assignment_size + assigned_column(o, 5)] = 0;
           }),
       "row 5 has no assigned zero"},
      {"assignment: an unassigned cost of the solved matrix",
       planted<AssignmentCheckOutput>(check_assignment_compute, check_assignment_judge,
                                      [](AssignmentCheckOutput& o) {
                                        // The column after the assigned one, wrapping from the
                                        // last to 0, is never the assigned column itself. The
                                        // marks stay a valid permutation and only the hash of the
                                        // solved matrix can show the change.
                                        const int column =
                                            (assigned_column(o, 2) + 1) % assignment_size;
                                        o.solved[2 * assignment_size + column] += 1;
                                      }),
       "hash 0x"},
      {"idea: a decrypted byte",
       planted<IdeaCheckOutput>(check_idea_compute, check_idea_judge,
                                [](IdeaCheckOutput& o) { o.decrypted[10] ^= 1; }),
       "decrypted byte 10 differs"},
      {"idea: a ciphertext byte",
       planted<IdeaCheckOutput>(check_idea_compute, check_idea_judge,
                                [](IdeaCheckOutput& o) { o.ciphertext[0] ^= 0x80; }),
       "hash 0x"},
      {"huffman: an expanded byte",
       planted<HuffmanCheckOutput>(check_huffman_compute, check_huffman_judge,
                                   [](HuffmanCheckOutput& o) { o.output[42] ^= 1; }),
       "expanded byte 42 differs"},
      {"huffman: the stream length",
       planted<HuffmanCheckOutput>(check_huffman_compute, check_huffman_judge,
                                   [](HuffmanCheckOutput& o) { o.bits += 1; }),
       "stream of"},
      {"huffman: a stream bit",
       planted<HuffmanCheckOutput>(check_huffman_compute, check_huffman_judge,
                                   [](HuffmanCheckOutput& o) { o.stream[0] ^= 1; }),
       "hash 0x"},
      {"neural net: one epoch more",
       planted<NeuralNetCheckOutput>(check_neural_net_compute, check_neural_net_judge,
                                     [](NeuralNetCheckOutput& o) { ++o.epochs; }),
       "epochs, expected"},
      {"neural net: training stopped at the limit",
       planted<NeuralNetCheckOutput>(check_neural_net_compute, check_neural_net_judge,
                                     [](NeuralNetCheckOutput& o) { o.outcome = 0; }),
       "did not converge"},
      {"neural net: an output weight moved 1e-11",
       planted<NeuralNetCheckOutput>(
           check_neural_net_compute, check_neural_net_judge,
           [](NeuralNetCheckOutput& o) { o.out_weights[2][3] += 1e-11; }),
       "output weight [2][3]"},
      {"neural net: a middle weight moved 1e-13",
       planted<NeuralNetCheckOutput>(
           check_neural_net_compute, check_neural_net_judge,
           [](NeuralNetCheckOutput& o) { o.mid_weights[1][2] += 1e-13; }),
       nullptr},
      {"lu: a component five ulps away",
       planted<LuCheckOutput>(
           check_lu_compute, check_lu_judge,
           [](LuCheckOutput& o) { o.solution[50] = ulps_away(o.solution[50], 5); }),
       "solution x[50]"},
      {"lu: a component one ulp away",
       planted<LuCheckOutput>(
           check_lu_compute, check_lu_judge,
           [](LuCheckOutput& o) { o.solution[60] = ulps_away(o.solution[60], 1); }),
       nullptr},
      {"lu: a system whose exact solution differs",
       planted<LuCheckOutput>(check_lu_compute, check_lu_judge,
                              [](LuCheckOutput& o) { o.exact[7] *= 2; }),
       "exact"},
  };
  for (const FaultCase& c : cases) {
    std::string detail;
    const bool passed = c.judge(detail);
    // These cases lie inside the tolerance. Without them a judge that rejected every output could
    // still satisfy all the others.
    if (c.detail_part == nullptr) {
      EXPECT_TRUE(passed) << c.name << ": " << detail;
    } else {
      EXPECT_FALSE(passed) << c.name;
      EXPECT_NE(detail.find(c.detail_part), std::string::npos)
          << c.name << ": " << detail;
    }
  }
}

// The checks' data takes the paths the tests of these properties name.
TEST(WorkloadCheckData, NumericSortHasTiesAndStringSortHasEqualRecords) {
  // The compute step leaves the arrays sorted, so equal values are neighbours and comparing each
  // element with the one before it finds every tie. Only the first array is read.
  NumericSortCheckOutput numbers;
  check_numeric_sort_compute(numbers);
  int ties = 0;
  for (std::uint32_t i = 1; i < numeric_sort_check_length; ++i) {
    ties += numbers.arrays[i] == numbers.arrays[i - 1];
  }
  EXPECT_GT(ties, 0);

  // string_precedes takes an offset table, so one is rebuilt here from the length bytes of array
  // 0.
  StringSortCheckOutput strings;
  check_string_sort_compute(strings);
  std::vector<std::uint32_t> offsets;
  for (std::uint32_t at = 0; at < string_sort_check_bytes;
       at += strings.arrays[at] + 1u) {
    offsets.push_back(at);
  }
  int equal = 0;
  for (std::uint32_t i = 1; i < offsets.size(); ++i) {
    const std::uint8_t* array = strings.arrays.data();
    // Two records are equal to the sort when neither precedes the other, which does not require
    // equal bytes: AX and AY count, as their last character is not compared.
    equal += string_precedes(offsets.data(), array, i - 1, i) == 0 &&
             string_precedes(offsets.data(), array, i, i - 1) == 0;
  }
  EXPECT_GT(equal, 0);
}

// Additions and subtractions of operands of equal and of opposite signs take
// the magnitude-sum and the magnitude-difference paths.
TEST(WorkloadCheckData, FpEmulationAddsAndSubtractsBothWays) {
  FpEmulationCheckOutput output;
  check_fp_emulation_compute(output);
  // Indexed by operation, 0 or 1, so that each operation has to show both sign relations by
  // itself. A single total could be satisfied by one operation alone.
  int same_signs[2] = {};
  int opposite_signs[2] = {};
  for (std::uint32_t i = 0; i < fp_emulation_check_length; ++i) {
    // Operations repeat in a cycle of 16, and only the first eight places matter here: i = 18 is
    // place 2 and gives 0, i = 21 is place 5 and gives 1, i = 27 is place 11 and is skipped.
    const int operation = i % 16 < 4 ? 0 : i % 16 < 8 ? 1 : -1;
    if (operation < 0) continue;
    const bool same = output.first[i].sign == output.second[i].sign;
    // The condition picks the array and the increment then applies to its element for this
    // operation.
    ++(same ? same_signs : opposite_signs)[operation];
  }
  for (int operation = 0; operation < 2; ++operation) {
    EXPECT_GT(same_signs[operation], 0) << operation;
    EXPECT_GT(opposite_signs[operation], 0) << operation;
  }
}

TEST(WorkloadCheckData, LuSystemNeedsRowExchanges) {
  std::vector<double> matrix(std::size_t{lu_order} * lu_order);
  std::vector<double> rhs(lu_order);
  std::vector<double> scale_factors(lu_order);
  int pivot_rows[lu_order];
  // Set before the system is built and factored, and cleared afterwards because the vector is
  // local to this test.
  row_scale_factors = scale_factors.data();
  make_test_system(matrix.data(), lu_order, rhs.data());
  // A return of 1 means the factorisation succeeded. ASSERT leaves the test otherwise, so the
  // pivot rows are read only after a completed factorisation.
  ASSERT_EQ(lu_factor(matrix.data(), lu_order, pivot_rows), 1);
  row_scale_factors = nullptr;
  int exchanges = 0;
  // A column whose pivot was already in place records its own index, so only differing entries
  // count as exchanges: pivot rows 2, 1, 2 would count one, at column 0.
  for (int j = 0; j < lu_order; ++j) exchanges += pivot_rows[j] != j;
  EXPECT_GT(exchanges, 0);
}

}  // namespace
