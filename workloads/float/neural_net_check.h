// Neural net validation: trains one network on the built-in training set and
// compares the result with the expected values built into the program,
// within a tolerance derived from the accuracy of exp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "workloads/check_support.h"
#include "workloads/float/neural_net.h"

// Far above the 653 epochs the network needs, so a fault that slows the
// learning shows as a wrong count rather than ending the check early.
inline constexpr std::uint32_t nnet_check_epoch_limit = 2000;

// The outcome when the built-in set could not be loaded (no epoch ran).
inline constexpr int nnet_check_set_unreadable = -2;

struct NeuralNetCheckOutput {
  std::uint32_t epochs;
  // training_converged() after the last epoch: 1, -1, or 0 at the epoch
  // limit; or nnet_check_set_unreadable.
  int outcome;
  double mid_weights[nnet_mid_count][nnet_input_count];
  double out_weights[nnet_out_count][nnet_mid_count];
};

// Trains one network from the reset generator, as the first network of every
// pass, on the built-in set whatever set the run loaded. The generator, the
// parameter records, the run's training set and the network's state are
// left as found.
void check_neural_net_compute(NeuralNetCheckOutput& output);
// Indices 0 .. 279 are the middle layer's weights row by row, 280 .. 343 the
// output layer's.
WorstDeviation check_neural_net_deviation(const NeuralNetCheckOutput& output);
// The outcome and the epoch count exactly, then every weight within the
// tolerance.
bool check_neural_net_judge(const NeuralNetCheckOutput& output, char* detail,
                            std::size_t detail_size);
bool check_neural_net(char* detail, std::size_t detail_size);

// The expected values, in the generated neural_net_expected.cpp beside this
// file.
extern const std::uint32_t neural_net_expected_epochs;
extern const double neural_net_expected_mid_weights[nnet_mid_count][nnet_input_count];
extern const double neural_net_expected_out_weights[nnet_out_count][nnet_mid_count];
// What quorvex_check_values needs to write them and to verify the check.
extern const WorkloadCheckValues neural_net_check_values;
