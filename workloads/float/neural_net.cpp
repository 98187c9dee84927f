// Neural net: how many small feed-forward networks per second the machine
// trains to convergence by online back-propagation with momentum. Every pass
// starts from the reset generator, so every pass repeats identical work.
#include "workloads/float/neural_net.h"

#include <cmath>
#include <cstdio>
#include <iterator>

#include "support/calibration.h"
#include "support/console.h"
#include "support/errors.h"
#include "support/float_model.h"
#include "support/prng.h"
#include "support/ticks.h"
#include "workloads/float/neural_net_check.h"

double mid_weights[nnet_mid_count][nnet_input_count];
double out_weights[nnet_out_count][nnet_mid_count];
double mid_activations[nnet_mid_count];
double out_activations[nnet_out_count];
double out_deltas[nnet_out_count];
double mid_deltas[nnet_mid_count];
double mid_weight_changes[nnet_mid_count][nnet_input_count];
double prev_mid_weight_changes[nnet_mid_count][nnet_input_count];
double out_weight_changes[nnet_out_count][nnet_mid_count];
double prev_out_weight_changes[nnet_out_count][nnet_mid_count];
double pattern_peak_error[training_pattern_limit];
double epoch_peak_error;

namespace {

// Both layers use the same factor for the error term and for the momentum.
constexpr double learning_rate = 0.09;
constexpr double momentum = 0.09;
constexpr double converged_error = 0.1;
constexpr double runaway_error = 16.0;

double logistic(double x) { return 1.0 / (1.0 + std::exp(-x)); }

// Kept out of the training loop: reached only by a set that cannot be learnt.
[[noreturn]] void report_no_convergence(std::uint32_t epochs) {
  console_message(" CPU:NNET -- training did not converge within %lu epochs!",
                  static_cast<unsigned long>(epochs));
  abort_benchmark();
}

}  // namespace

// 344 draws per network. The output weights divide by 10000, not 100000,
// deliberately: they start in -0.25 .. 4.75, mostly positive.
void draw_initial_weights() {
  for (auto& unit : mid_weights) {
    for (double& weight : unit) {
      weight = (prng_abs_below(100000) / 100000.0 - 0.5) / 2;
    }
  }
  for (auto& unit : out_weights) {
    for (double& weight : unit) {
      weight = (prng_abs_below(100000) / 10000.0 - 0.5) / 2;
    }
  }
}

void reset_change_arrays() {
  for (int i = 0; i < nnet_mid_count; ++i) {
    for (int k = 0; k < nnet_input_count; ++k) {
      mid_weight_changes[i][k] = 0.0;
      prev_mid_weight_changes[i][k] = 0.0;
    }
  }
  for (int i = 0; i < nnet_out_count; ++i) {
    for (int k = 0; k < nnet_mid_count; ++k) {
      out_weight_changes[i][k] = 0.0;
      prev_out_weight_changes[i][k] = 0.0;
    }
  }
}

// The changes of the pattern just learnt become the momentum term of the next.
void shift_change_arrays() {
  for (int i = 0; i < nnet_mid_count; ++i) {
    for (int k = 0; k < nnet_input_count; ++k) {
      prev_mid_weight_changes[i][k] = mid_weight_changes[i][k];
      mid_weight_changes[i][k] = 0.0;
    }
  }
  for (int i = 0; i < nnet_out_count; ++i) {
    for (int k = 0; k < nnet_mid_count; ++k) {
      prev_out_weight_changes[i][k] = out_weight_changes[i][k];
      out_weight_changes[i][k] = 0.0;
    }
  }
}

void compute_mid_layer(int pattern) {
  const double* inputs = input_patterns[pattern];
  for (int i = 0; i < nnet_mid_count; ++i) {
    double sum = 0.0;
    for (int k = 0; k < nnet_input_count; ++k) sum += mid_weights[i][k] * inputs[k];
    mid_activations[i] = logistic(sum);
  }
}

void compute_out_layer() {
  for (int i = 0; i < nnet_out_count; ++i) {
    double sum = 0.0;
    for (int k = 0; k < nnet_mid_count; ++k) {
      sum += out_weights[i][k] * mid_activations[k];
    }
    out_activations[i] = logistic(sum);
  }
}

void present_pattern(int pattern) {
  compute_mid_layer(pattern);
  compute_out_layer();
}

// The output delta is the plain difference, deliberately without the
// o x (1 - o) factor that the middle layer's deltas carry.
void measure_output_error(int pattern) {
  double peak = 0.0;
  for (int i = 0; i < nnet_out_count; ++i) {
    out_deltas[i] = target_patterns[pattern][i] - out_activations[i];
    const double error = std::fabs(out_deltas[i]);
    if (error > peak) peak = error;
  }
  pattern_peak_error[pattern] = peak;
}

// Must run before learn_out_layer: it uses the output weights unchanged.
void backpropagate_to_mid() {
  for (int i = 0; i < nnet_mid_count; ++i) {
    double sum = 0.0;
    for (int k = 0; k < nnet_out_count; ++k) sum += out_weights[k][i] * out_deltas[k];
    const double m = mid_activations[i];
    mid_deltas[i] = m * (1.0 - m) * sum;
  }
}

void learn_out_layer() {
  for (int i = 0; i < nnet_out_count; ++i) {
    for (int k = 0; k < nnet_mid_count; ++k) {
      const double change = learning_rate * out_deltas[i] * mid_activations[k] +
                            momentum * prev_out_weight_changes[i][k];
      out_weights[i][k] += change;
      out_weight_changes[i][k] += change;
    }
  }
}

void learn_mid_layer(int pattern) {
  const double* inputs = input_patterns[pattern];
  for (int i = 0; i < nnet_mid_count; ++i) {
    for (int k = 0; k < nnet_input_count; ++k) {
      const double change = learning_rate * mid_deltas[i] * inputs[k] +
                            momentum * prev_mid_weight_changes[i][k];
      mid_weights[i][k] += change;
      mid_weight_changes[i][k] += change;
    }
  }
}

void learn_from_pattern(int pattern) {
  measure_output_error(pattern);
  backpropagate_to_mid();
  learn_out_layer();
  learn_mid_layer(pattern);
}

void summarize_epoch_error() {
  double peak = 0.0;
  for (int p = 0; p < pattern_count; ++p) {
    if (pattern_peak_error[p] > peak) peak = pattern_peak_error[p];
  }
  epoch_peak_error = peak;
}

// The errors are those measured during the epoch, each before its pattern's
// own update. A runaway network ends its training like a converged one.
int training_converged() {
  summarize_epoch_error();
  for (int p = 0; p < pattern_count; ++p) {
    if (pattern_peak_error[p] >= runaway_error) return -1;
  }
  return epoch_peak_error < converged_error ? 1 : 0;
}

// The momentum of pattern 0 comes from the last pattern of the epoch before.
void train_one_epoch() {
  for (int p = 0; p < pattern_count; ++p) {
    shift_change_arrays();
    present_pattern(p);
    learn_from_pattern(p);
  }
}

std::uint32_t train_network(std::uint32_t epoch_limit) {
  draw_initial_weights();
  reset_change_arrays();
  std::uint32_t epochs = 0;
  do {
    if (epochs == epoch_limit) report_no_convergence(epochs);
    ++epochs;
    train_one_epoch();
  } while (training_converged() == 0);
  return epochs;
}

// Drawing the initial weights is part of the timed work.
std::uint32_t neural_net_pass(std::uint32_t networks) {
  const std::uint32_t start = ticks_now();
  for (std::uint32_t n = 0; n < networks; ++n) train_network(nnet_epoch_limit);
  return ticks_since(start);
}

namespace {

// Every pass, in calibration and in measurement, starts from the reset
// generator; the reset lies outside the pass's tick readings.
std::uint32_t pass_from_reset(std::uint32_t networks, void*) {
  prng_next(1);
  return neural_net_pass(networks);
}

}  // namespace

void run_neural_net() {
  NeuralNetParams& params = neural_net_params;
  prng_next(1);
  // The loader has printed its message; no error block follows.
  if (load_training_set() != 0) abort_benchmark();

  if (params.calibrated == 0) {
    const std::uint32_t found =
        calibrate_count({1, 1, nnet_calibration_limit}, pass_from_reset, nullptr);
    // Ends silently one past the last count tried, without a pass there.
    params.loop_count = found != 0 ? found : nnet_calibration_limit + 1;
  }

  double passes = 0.0;
  const std::uint32_t ticks = measure_passes(params.min_seconds, params.loop_count,
                                             pass_from_reset, nullptr, &passes);
  params.iterations_per_sec = rate_per_second(passes * params.loop_count, ticks);
  if (params.calibrated == 0) params.calibrated = 1;
}

// How the run driver, the command files and the report see this workload.
namespace {

const KeywordRow neural_net_keywords[] = {
    count_keyword("NNETLOOPS", {.u32 = &neural_net_params.loop_count}, keyword_u32_max,
                  &neural_net_params.calibrated, "networks trained per pass"),
    seconds_keyword("NNETMINSECONDS", &neural_net_params.min_seconds),
};

const WorkloadSize neural_net_sizes[] = {
    {"loop_count", {.u32 = &neural_net_params.loop_count}},
};

void neural_net_details(const std::int64_t* sizes, DetailLines* lines) {
  std::snprintf(lines->first, sizeof lines->first, "  Number of loops: %lu\n",
                static_cast<unsigned long>(sizes[0]));
  lines->second[0] = '\0';
}

}  // namespace

const Workload neural_net_workload = {
    .name = "NEURAL NET",
    .group = WorkloadGroup::floating_point,
    .baseline_rate = 0.6225,
    .run = run_neural_net,
    .calibrated = &neural_net_params.calibrated,
    .min_seconds = &neural_net_params.min_seconds,
    .iterations_per_sec = &neural_net_params.iterations_per_sec,
    .enable_keyword = "DONNET",
    .keywords = neural_net_keywords,
    .keyword_count = std::size(neural_net_keywords),
    .sizes = neural_net_sizes,
    .size_count = std::size(neural_net_sizes),
    .details = neural_net_details,
    .check = check_neural_net,
};
