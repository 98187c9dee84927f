// Neural net validation: one network trained on the built-in set, its epoch
// count compared exactly and its weights within a tolerance derived from the
// accuracy of exp and the growth of differences through the epochs.
#include "workloads/float/neural_net_check.h"

#include <cinttypes>
#include <cmath>
#include <cstring>

#include "support/prng.h"
#include "workloads/float/training_data.h"

namespace {

constexpr int mid_weight_count = nnet_mid_count * nnet_input_count;
constexpr double unit_roundoff = 0x1p-53;

// Tolerance of every weight (absolute): 2u x E x W, E the expected epochs
// and W the largest magnitude of an expected weight; about 1.4e-12 for the
// 653 epochs and the largest weight, 9.4.
//
// Only exp comes from the maths library (in the logistic); every other
// operation is an IEEE operation in a fixed order (contraction is off). Two
// correct libraries, each within one ulp of the exact exp, differ by at most
// two ulps (4u relative, u = 2^-53); through 1 / (1 + e) that is less than
// 4u of an activation, and so of every weight change made from it: an epoch
// changes a weight by at most about 2u |w| more, if none of the difference
// were damped. Over E epochs that adds up to 2u x E x |w| <= 2u x E x W,
// provided the training does not amplify differences, which measurement
// confirms: with every exp result moved one ulp up or down (26 pseudo-random
// sequences, and always up, and always down) the largest weight difference,
// in units of u x max(1, |w|), grows roughly linearly, from 2 after 5 epochs
// to 4-6 after 100 and 20-270 after 653, and stays below 2.9e-14, under a
// fortieth of the tolerance.
//
// The epoch count must match exactly: the peak errors of the converging epoch
// (0.09949) and of the one before (0.10015) lie 5e-4 and 1.5e-4 from the 0.1
// threshold, 10^8 times the tolerance. What the tolerance cannot tell from
// another library is a change of a rounding or two per update, such as a
// contracted or reassociated expression (measured: contraction 9e-15,
// -O3 -ffast-math -march=native 2.2e-14).
double weight_tolerance() {
  double largest = 0.0;
  for (const auto& unit : neural_net_expected_mid_weights) {
    for (double w : unit) largest = std::fmax(largest, std::fabs(w));
  }
  for (const auto& unit : neural_net_expected_out_weights) {
    for (double w : unit) largest = std::fmax(largest, std::fabs(w));
  }
  return 2 * unit_roundoff * neural_net_expected_epochs * largest;
}

}  // namespace

void check_neural_net_compute(NeuralNetCheckOutput& output) {
  const CheckState state = check_state_save(neural_net_workload);
  TrainingSetCopy run_set;
  save_training_set(run_set);
  const NeuralNetState run_network = nnet_state;

  // The built-in set fills every slot; clearing first keeps it so even if
  // that changed.
  pattern_count = 0;
  std::memset(input_patterns, 0, sizeof input_patterns);
  std::memset(target_patterns, 0, sizeof target_patterns);
  output.epochs = 0;
  output.outcome = load_builtin_training_set() == 0 ? 0 : nnet_check_set_unreadable;
  if (output.outcome == 0) {
    prng_next(1);
    draw_initial_weights();
    reset_change_arrays();
    while (output.outcome == 0 && output.epochs < nnet_check_epoch_limit) {
      ++output.epochs;
      train_one_epoch();
      output.outcome = training_converged();
    }
  }
  std::memcpy(output.mid_weights, nnet_state.mid_weights, sizeof output.mid_weights);
  std::memcpy(output.out_weights, nnet_state.out_weights, sizeof output.out_weights);

  nnet_state = run_network;
  restore_training_set(run_set);
  check_state_restore(state);
}

WorstDeviation check_neural_net_deviation(const NeuralNetCheckOutput& output) {
  const double tolerance = weight_tolerance();
  WorstDeviation worst = deviation_start();
  for (int i = 0; i < nnet_mid_count; ++i) {
    for (int k = 0; k < nnet_input_count; ++k) {
      deviation_note(worst, i * nnet_input_count + k, output.mid_weights[i][k],
                     neural_net_expected_mid_weights[i][k], tolerance);
    }
  }
  for (int i = 0; i < nnet_out_count; ++i) {
    for (int k = 0; k < nnet_mid_count; ++k) {
      deviation_note(worst, mid_weight_count + i * nnet_mid_count + k,
                     output.out_weights[i][k], neural_net_expected_out_weights[i][k],
                     tolerance);
    }
  }
  return worst;
}

bool check_neural_net_judge(const NeuralNetCheckOutput& output, char* detail,
                            std::size_t detail_size) {
  if (output.outcome == nnet_check_set_unreadable) {
    write_check_detail(detail, detail_size, "the built-in training set did not load");
    return false;
  }
  if (output.outcome != 1) {
    write_check_detail(detail, detail_size,
                       output.outcome < 0 ? "training ran away after %lu epochs"
                                          : "training did not converge in %lu epochs",
                       static_cast<unsigned long>(output.epochs));
    return false;
  }
  if (output.epochs != neural_net_expected_epochs) {
    write_check_detail(detail, detail_size, "converged after %lu epochs, expected %lu",
                       static_cast<unsigned long>(output.epochs),
                       static_cast<unsigned long>(neural_net_expected_epochs));
    return false;
  }
  const WorstDeviation worst = check_neural_net_deviation(output);
  if (deviation_within(worst)) return true;
  const bool mid = worst.index < mid_weight_count;
  const int at = mid ? worst.index : worst.index - mid_weight_count;
  const int width = mid ? nnet_input_count : nnet_mid_count;
  write_check_detail(detail, detail_size,
                     "%s weight [%d][%d] = %.17g expected %.17g (tolerance %.3g)",
                     mid ? "middle" : "output", at / width, at % width, worst.value,
                     worst.expected, worst.tolerance);
  return false;
}

bool check_neural_net(char* detail, std::size_t detail_size) {
  NeuralNetCheckOutput output;
  check_neural_net_compute(output);
  return check_neural_net_judge(output, detail, detail_size);
}

namespace {

void expected_values_bytes(ExpectedBytes& out) {
  expected_bytes_u64(out, neural_net_expected_epochs);
  expected_bytes_doubles(out, &neural_net_expected_mid_weights[0][0],
                         nnet_mid_count * nnet_input_count);
  expected_bytes_doubles(out, &neural_net_expected_out_weights[0][0],
                         nnet_out_count * nnet_mid_count);
}

void write_expected(std::FILE* out) {
  NeuralNetCheckOutput output;
  check_neural_net_compute(output);
  expected_file_start(out, "neural net", "workloads/float/neural_net_check.h");
  std::fprintf(out, "const std::uint32_t neural_net_expected_epochs = %" PRIu32 "u;\n",
               output.epochs);
  expected_matrix(out,
                  "neural_net_expected_mid_weights[nnet_mid_count][nnet_input_count]",
                  &output.mid_weights[0][0], nnet_mid_count, nnet_input_count);
  expected_matrix(out, "neural_net_expected_out_weights[nnet_out_count][nnet_mid_count]",
                  &output.out_weights[0][0], nnet_out_count, nnet_mid_count);
}

WorstDeviation fresh_deviation() {
  NeuralNetCheckOutput output;
  check_neural_net_compute(output);
  return check_neural_net_deviation(output);
}

}  // namespace

const WorkloadCheckValues neural_net_check_values = {
    "workloads/float/neural_net_expected.cpp", write_expected, fresh_deviation, expected_values_bytes};
