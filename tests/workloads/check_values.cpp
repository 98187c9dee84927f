// quorvex_check_values: prints workloads/check_expected.cpp, the expected
// results of the ten validation checks as this build computes them; with
// --verify, runs every check once and reports each result, its processor
// time and, for the floating-point checks, the largest deviation against its
// tolerance.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "workloads/check_expected.h"
#include "workloads/check_support.h"
#include "workloads/float/fourier_check.h"
#include "workloads/float/lu.h"
#include "workloads/float/lu_check.h"
#include "workloads/float/neural_net_check.h"
#include "workloads/integer/assignment_check.h"
#include "workloads/integer/bitfield_check.h"
#include "workloads/integer/fp_emulation_check.h"
#include "workloads/integer/huffman_check.h"
#include "workloads/integer/idea_check.h"
#include "workloads/integer/numeric_sort_check.h"
#include "workloads/integer/string_sort_check.h"

namespace {

void print_hash(const char* name, std::uint64_t value) {
  std::printf("const std::uint64_t %s = 0x%016" PRIx64 "u;\n", name, value);
}

void print_doubles(const char* declaration, const double* values, int count) {
  std::printf("const double %s = {\n", declaration);
  for (int i = 0; i < count; ++i) std::printf("    %a,\n", values[i]);
  std::printf("};\n");
}

// Row by row, each row in its own braces.
void print_matrix(const char* declaration, const double* values, int rows, int columns) {
  std::printf("const double %s = {\n", declaration);
  for (int r = 0; r < rows; ++r) {
    std::printf("    {\n");
    for (int c = 0; c < columns; ++c)
      std::printf("        %a,\n", values[r * columns + c]);
    std::printf("    },\n");
  }
  std::printf("};\n");
}

// ||A|| ||A^-1|| in the infinity norm, the inverse by Gauss-Jordan
// elimination with partial pivoting in long double.
double condition_number(const std::vector<double>& matrix, int n) {
  std::vector<long double> a(matrix.begin(), matrix.end());
  std::vector<long double> inverse(static_cast<std::size_t>(n) * n, 0.0L);
  for (int i = 0; i < n; ++i) inverse[i * n + i] = 1.0L;
  for (int column = 0; column < n; ++column) {
    int pivot = column;
    for (int r = column; r < n; ++r) {
      if (std::fabs(a[r * n + column]) > std::fabs(a[pivot * n + column])) pivot = r;
    }
    for (int k = 0; k < n; ++k) {
      std::swap(a[pivot * n + k], a[column * n + k]);
      std::swap(inverse[pivot * n + k], inverse[column * n + k]);
    }
    const long double d = a[column * n + column];
    for (int k = 0; k < n; ++k) {
      a[column * n + k] /= d;
      inverse[column * n + k] /= d;
    }
    for (int r = 0; r < n; ++r) {
      const long double f = a[r * n + column];
      if (r == column || f == 0.0L) continue;
      for (int k = 0; k < n; ++k) {
        a[r * n + k] -= f * a[column * n + k];
        inverse[r * n + k] -= f * inverse[column * n + k];
      }
    }
  }
  long double norm = 0.0L;
  long double inverse_norm = 0.0L;
  for (int i = 0; i < n; ++i) {
    long double row = 0.0L;
    long double inverse_row = 0.0L;
    for (int k = 0; k < n; ++k) {
      row += std::fabs(static_cast<long double>(matrix[i * n + k]));
      inverse_row += std::fabs(inverse[i * n + k]);
    }
    norm = std::fmax(norm, row);
    inverse_norm = std::fmax(inverse_norm, inverse_row);
  }
  return static_cast<double>(norm * inverse_norm);
}

void print_expected_values() {
  std::printf(
      "// The expected results of the validation checks, printed by\n"
      "// quorvex_check_values from this project's g++ Release build; see\n"
      "// check_expected.h. Do not edit by hand.\n"
      "// clang-format off\n"
      "#include \"workloads/check_expected.h\"\n\n");

  NumericSortCheckOutput numeric_sort;
  check_numeric_sort_compute(numeric_sort);
  print_hash("numeric_sort_expected_hash", check_numeric_sort_hash(numeric_sort));

  StringSortCheckOutput string_sort;
  check_string_sort_compute(string_sort);
  print_hash("string_sort_expected_hash", check_string_sort_hash(string_sort));

  BitfieldCheckOutput bitfield;
  check_bitfield_compute(bitfield);
  print_hash("bitfield_expected_hash", check_bitfield_hash(bitfield));
  std::printf("const std::uint64_t bitfield_expected_bits = %" PRIu64 "u;\n",
              bitfield.bits);

  FpEmulationCheckOutput fp_emulation;
  check_fp_emulation_compute(fp_emulation);
  print_hash("fp_emulation_expected_hash", check_fp_emulation_hash(fp_emulation));

  AssignmentCheckOutput assignment;
  check_assignment_compute(assignment);
  print_hash("assignment_expected_hash", check_assignment_hash(assignment));
  std::printf("const std::int64_t assignment_expected_cost = %" PRId64 ";\n",
              check_assignment_cost(assignment));

  IdeaCheckOutput idea;
  check_idea_compute(idea);
  print_hash("idea_expected_hash", check_idea_hash(idea));

  HuffmanCheckOutput huffman;
  check_huffman_compute(huffman);
  print_hash("huffman_expected_hash", check_huffman_hash(huffman));
  std::printf("const std::uint32_t huffman_expected_bits = %" PRIu32 "u;\n\n",
              huffman.bits);

  FourierCheckOutput fourier;
  check_fourier_compute(fourier);
  double cosine_tolerance[fourier_check_coefficients];
  double sine_tolerance[fourier_check_coefficients];
  check_fourier_tolerances(cosine_tolerance, sine_tolerance);
  print_doubles("fourier_expected_cosine[fourier_check_coefficients]",
                fourier.cosine.data(), fourier_check_coefficients);
  print_doubles("fourier_expected_sine[fourier_check_coefficients]", fourier.sine.data(),
                fourier_check_coefficients);
  print_doubles("fourier_cosine_tolerance[fourier_check_coefficients]", cosine_tolerance,
                fourier_check_coefficients);
  print_doubles("fourier_sine_tolerance[fourier_check_coefficients]", sine_tolerance,
                fourier_check_coefficients);

  NeuralNetCheckOutput network;
  check_neural_net_compute(network);
  std::printf("\nconst std::uint32_t neural_net_expected_epochs = %" PRIu32 "u;\n",
              network.epochs);
  print_matrix("neural_net_expected_mid_weights[nnet_mid_count][nnet_input_count]",
               &network.mid_weights[0][0], nnet_mid_count, nnet_input_count);
  print_matrix("neural_net_expected_out_weights[nnet_out_count][nnet_mid_count]",
               &network.out_weights[0][0], nnet_out_count, nnet_mid_count);

  LuCheckOutput lu;
  check_lu_compute(lu);
  std::printf("\n");
  print_doubles("lu_expected_solution[lu_order]", lu.solution.data(), lu_order);
  std::vector<double> matrix(std::size_t{lu_order} * lu_order);
  std::vector<double> rhs(lu_order);
  make_test_system(matrix.data(), lu_order, rhs.data());
  std::printf("const double lu_condition_number = %a;\n",
              condition_number(matrix, lu_order));
}

struct NamedCheck {
  const char* name;
  bool (*check)(char* detail, std::size_t detail_size);
  WorstDeviation (*deviation)();  // floating-point checks only
};

template <typename Output, void (*compute)(Output&),
          WorstDeviation (*deviation)(const Output&)>
WorstDeviation deviation_of() {
  Output output;
  compute(output);
  return deviation(output);
}

constexpr NamedCheck checks[] = {
    {"numeric sort", check_numeric_sort, nullptr},
    {"string sort", check_string_sort, nullptr},
    {"bitfield", check_bitfield, nullptr},
    {"fp emulation", check_fp_emulation, nullptr},
    {"fourier", check_fourier,
     deviation_of<FourierCheckOutput, check_fourier_compute, check_fourier_deviation>},
    {"assignment", check_assignment, nullptr},
    {"idea", check_idea, nullptr},
    {"huffman", check_huffman, nullptr},
    {"neural net", check_neural_net,
     deviation_of<NeuralNetCheckOutput, check_neural_net_compute,
                  check_neural_net_deviation>},
    {"lu", check_lu, deviation_of<LuCheckOutput, check_lu_compute, check_lu_deviation>},
};

// Exit status 0 when every check passes, 1 otherwise.
int verify() {
  int failures = 0;
  double total_ms = 0.0;
  for (const NamedCheck& entry : checks) {
    char detail[256] = "";
    // Processor time: the machine may be busy with other work.
    const std::clock_t start = std::clock();
    const bool passed = entry.check(detail, sizeof detail);
    const double ms = 1000.0 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    total_ms += ms;
    if (passed) {
      std::printf("%s: pass (%.2f ms)", entry.name, ms);
    } else {
      ++failures;
      std::printf("%s: FAILED: %s (%.2f ms)", entry.name, detail, ms);
    }
    if (entry.deviation != nullptr) {
      const WorstDeviation worst = entry.deviation();
      std::printf("; largest deviation %.3g = %.3g of its tolerance %.3g (index %d)",
                  std::fabs(worst.value - worst.expected), worst.ratio, worst.tolerance,
                  worst.index);
    }
    std::printf("\n");
  }
  std::printf("%d of 10 checks passed in %.2f ms of processor time\n", 10 - failures,
              total_ms);
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--verify") == 0) return verify();
  if (argc != 1) {
    std::fprintf(stderr, "usage: quorvex_check_values [--verify]\n");
    return 2;
  }
  print_expected_values();
  return 0;
}
