// Neural net: back-propagation training of a 35-8-8 logistic network.
#pragma once

#include <cstdint>

#include "workloads/float/training_data.h"
#include "workloads/workload.h"

// The parameter record: it begins with `calibrated` and `min_seconds`,
// as every record does; the field order and widths are fixed.
struct NeuralNetParams {
  std::int32_t calibrated;
  std::uint32_t min_seconds;
  std::uint32_t loop_count;   // networks trained per pass
  double iterations_per_sec;  // networks per second
};

extern NeuralNetParams neural_net_params;

inline constexpr int nnet_input_count = training_input_count;
inline constexpr int nnet_mid_count = 8;
inline constexpr int nnet_out_count = training_target_count;

// Largest number of networks calibration tries; when none of them is slow
// enough the count becomes this value plus one, without a pass at it.
inline constexpr std::uint32_t nnet_calibration_limit = 49999;

// Epochs after which one network is taken to be unable to learn its training
// set, so that such a set ends the run instead of hanging it. The built-in
// set needs about 700 a network (under 20000 for any of the first 3000);
// small learnable sets built to sit on a plateau have needed 2.4 million.
inline constexpr std::uint32_t nnet_epoch_limit = 10000000;

// The network's whole state, one record so that it is declared once and
// saved and restored with one copy. Index i runs over the receiving layer,
// k over the sending one.
struct NeuralNetState {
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
};

extern NeuralNetState nnet_state;

PassResult run_neural_net();
// Trains `networks` networks one after another, each from fresh weights
// continuing the generator's sequence; returns the ticks taken.
std::uint32_t neural_net_pass(std::uint32_t networks);
// Trains one network from weights drawn now until it converges or runs
// away; returns the epochs it took. Reports and ends the run when
// `epoch_limit` epochs have not sufficed (the pass gives nnet_epoch_limit).
std::uint32_t train_network(std::uint32_t epoch_limit);

// One epoch: every pattern of the set presented and learnt once, in order.
void train_one_epoch();

void draw_initial_weights();
void reset_change_arrays();
void shift_change_arrays();
void present_pattern(int pattern);
void compute_mid_layer(int pattern);
void compute_out_layer();
void learn_from_pattern(int pattern);
void measure_output_error(int pattern);
void backpropagate_to_mid();
void learn_out_layer();
void learn_mid_layer(int pattern);
void summarize_epoch_error();
// 1 when every pattern is within 0.1 of its targets, -1 when one has run
// away (an error of 16.0 or more), else 0.
int training_converged();

extern const Workload neural_net_workload;
