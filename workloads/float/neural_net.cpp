// Neural net: how many small feed-forward networks per second the machine
// trains to convergence by online back-propagation with momentum. Every pass
// starts from the reset generator, so every pass repeats identical work.
#include "workloads/float/neural_net.h"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>

#include "support/errors.h"
#include "support/float_model.h"
#include "support/prng.h"
#include "support/ticks.h"
#include "workloads/float/neural_net_check.h"
#include "workloads/runner.h"

NeuralNetState nnet_state;

NeuralNetParams neural_net_params;

// The start of every run; min_seconds comes from MINSECONDS.
constexpr NeuralNetParams neural_net_params_defaults = {0, 0, 0, 0.0};

namespace {

// Both layers use the same factor for the error term and for the momentum.
constexpr double learning_rate = 0.09;
constexpr double momentum = 0.09;
constexpr double converged_error = 0.1;
constexpr double runaway_error = 16.0;

double logistic(double x) { return 1.0 / (1.0 + std::exp(-x)); }

// Kept out of the training loop: reached only by a set that cannot be learnt.
[[noreturn]] void report_no_convergence(std::uint32_t epochs) {
  fatal_error(" CPU:NNET -- training did not converge within %lu epochs!",
              static_cast<unsigned long>(epochs));
}

}  // namespace

// 344 draws per network. The output weights divide by 10000, not 100000,
// deliberately: they start in -0.25 .. 4.75, mostly positive.
void draw_initial_weights() {
  for (auto& unit : nnet_state.mid_weights) {
    for (double& weight : unit) {
      weight = (prng_abs_below(100000) / 100000.0 - 0.5) / 2;
    }
  }
  for (auto& unit : nnet_state.out_weights) {
    for (double& weight : unit) {
      weight = (prng_abs_below(100000) / 10000.0 - 0.5) / 2;
    }
  }
}

void reset_change_arrays() {
  for (int i = 0; i < nnet_mid_count; ++i) {
    for (int k = 0; k < nnet_input_count; ++k) {
      nnet_state.mid_weight_changes[i][k] = 0.0;
      nnet_state.prev_mid_weight_changes[i][k] = 0.0;
    }
  }
  for (int i = 0; i < nnet_out_count; ++i) {
    for (int k = 0; k < nnet_mid_count; ++k) {
      nnet_state.out_weight_changes[i][k] = 0.0;
      nnet_state.prev_out_weight_changes[i][k] = 0.0;
    }
  }
}

// The changes of the pattern just learnt become the momentum term of the next.
void shift_change_arrays() {
  for (int i = 0; i < nnet_mid_count; ++i) {
    for (int k = 0; k < nnet_input_count; ++k) {
      nnet_state.prev_mid_weight_changes[i][k] = nnet_state.mid_weight_changes[i][k];
      nnet_state.mid_weight_changes[i][k] = 0.0;
    }
  }
  for (int i = 0; i < nnet_out_count; ++i) {
    for (int k = 0; k < nnet_mid_count; ++k) {
      nnet_state.prev_out_weight_changes[i][k] = nnet_state.out_weight_changes[i][k];
      nnet_state.out_weight_changes[i][k] = 0.0;
    }
  }
}

void compute_mid_layer(int pattern) {
  const double* inputs = input_patterns[pattern];
  for (int i = 0; i < nnet_mid_count; ++i) {
    double sum = 0.0;
    for (int k = 0; k < nnet_input_count; ++k) {
      sum += nnet_state.mid_weights[i][k] * inputs[k];
    }
    nnet_state.mid_activations[i] = logistic(sum);
  }
}

void compute_out_layer() {
  for (int i = 0; i < nnet_out_count; ++i) {
    double sum = 0.0;
    for (int k = 0; k < nnet_mid_count; ++k) {
      sum += nnet_state.out_weights[i][k] * nnet_state.mid_activations[k];
    }
    nnet_state.out_activations[i] = logistic(sum);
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
    nnet_state.out_deltas[i] =
        target_patterns[pattern][i] - nnet_state.out_activations[i];
    const double error = std::fabs(nnet_state.out_deltas[i]);
    if (error > peak) peak = error;
  }
  nnet_state.pattern_peak_error[pattern] = peak;
}

// Must run before learn_out_layer: it uses the output weights unchanged.
void backpropagate_to_mid() {
  for (int i = 0; i < nnet_mid_count; ++i) {
    double sum = 0.0;
    for (int k = 0; k < nnet_out_count; ++k) {
      sum += nnet_state.out_weights[k][i] * nnet_state.out_deltas[k];
    }
    const double m = nnet_state.mid_activations[i];
    nnet_state.mid_deltas[i] = m * (1.0 - m) * sum;
  }
}

void learn_out_layer() {
  for (int i = 0; i < nnet_out_count; ++i) {
    for (int k = 0; k < nnet_mid_count; ++k) {
      const double change =
          learning_rate * nnet_state.out_deltas[i] * nnet_state.mid_activations[k] +
          momentum * nnet_state.prev_out_weight_changes[i][k];
      nnet_state.out_weights[i][k] += change;
      nnet_state.out_weight_changes[i][k] += change;
    }
  }
}

void learn_mid_layer(int pattern) {
  const double* inputs = input_patterns[pattern];
  for (int i = 0; i < nnet_mid_count; ++i) {
    for (int k = 0; k < nnet_input_count; ++k) {
      const double change = learning_rate * nnet_state.mid_deltas[i] * inputs[k] +
                            momentum * nnet_state.prev_mid_weight_changes[i][k];
      nnet_state.mid_weights[i][k] += change;
      nnet_state.mid_weight_changes[i][k] += change;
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
    if (nnet_state.pattern_peak_error[p] > peak) peak = nnet_state.pattern_peak_error[p];
  }
  nnet_state.epoch_peak_error = peak;
}

// The errors are those measured during the epoch, each before its pattern's
// own update. A runaway network ends its training like a converged one.
int training_converged() {
  summarize_epoch_error();
  for (int p = 0; p < pattern_count; ++p) {
    if (nnet_state.pattern_peak_error[p] >= runaway_error) return -1;
  }
  return nnet_state.epoch_peak_error < converged_error ? 1 : 0;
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

// Ends silently one past the last count tried, without a pass there.
std::uint32_t take_count_limit(void*) { return nnet_calibration_limit + 1; }

}  // namespace

PassResult run_neural_net() {
  prng_next(1);
  // The loader's reason is the whole message; no error block follows.
  if (std::string reason; load_training_set(&reason) != 0) fatal_error("%s", reason.c_str());
  return run_workload_passes(neural_net_workload,
                             {.count = {.u32 = &neural_net_params.loop_count},
                              .grid = {1, 1, nnet_calibration_limit},
                              .search = nullptr,
                              .calibration_pass = pass_from_reset,
                              .measured_pass = pass_from_reset,
                              .context = nullptr,
                              .no_count_found = take_count_limit,
                              .acquire = nullptr,
                              .release = nullptr,
                              .work_done = nullptr});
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
    .params = workload_params(neural_net_params, neural_net_params_defaults),
    .check = check_neural_net,
    .check_values = &neural_net_check_values,
};
