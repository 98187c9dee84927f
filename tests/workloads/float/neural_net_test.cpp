/*
 * Checks the neural net workload from a single weight update up to the built executable. The
 * network, its weight changes and its recorded errors live in the global nnet_state, and the
 * patterns in input_patterns, target_patterns and pattern_count, so tests set up the parts they
 * depend on before calling in. Starting weights are drawn from the shared generator; prng_next(1)
 * resets it, and the exact epoch counts and state comparisons hold only from that start. Later
 * tests cover calibration, a set that cannot be learned and runs from different directories.
 */
#include "workloads/float/neural_net.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/prng.h"
#include "support/run_settings.h"
#include "test_support.h"
#include "working_directory.h"

namespace {

using test_support::TempDir;
using test_support::write_file;

// The loader takes its file from the working directory, so the load happens inside data. The
// return type must stay void for ASSERT_EQ to compile here.
void load_project_set() {
  WorkingDirectory inside(std::filesystem::path(QUORVEX_SOURCE_DIR) / "data");
  ASSERT_EQ(load_training_set(), 0);
  ASSERT_EQ(pattern_count, 10);
}

// Taking the array by reference keeps its full size visible to sizeof: 8 x 35 doubles give a count
// of 280. A pointer to its first row would compile too, but give the size of the pointer.
template <typename Array>
void fill(Array& array, double value) {
  std::fill(&array[0][0], &array[0][0] + sizeof array / sizeof array[0][0], value);
}

double logistic(double x) { return 1.0 / (1.0 + std::exp(-x)); }

// One presentation and update worked through by hand: inputs 0.5, middle
// weights 0 (every middle unit at 0.5), output unit i weighted 0.1 x i from
// every middle unit, targets 1 0 0 0 0 0 0 0.
TEST(NeuralNetUpdate, FollowsTheBackPropagationRuleWithMomentum) {
  pattern_count = 1;
  std::fill(std::begin(input_patterns[0]), std::end(input_patterns[0]), 0.5);
  std::fill(std::begin(target_patterns[0]), std::end(target_patterns[0]), 0.0);
  target_patterns[0][0] = 1.0;
  // With zero weights every middle unit computes logistic(0) = 0.5, whatever the inputs are.
  fill(nnet_state.mid_weights, 0.0);
  for (int i = 0; i < nnet_out_count; ++i) {
    std::fill(std::begin(nnet_state.out_weights[i]), std::end(nnet_state.out_weights[i]),
              0.1 * i);
  }
  // The two layers get different previous changes, so their momentum terms differ: 0.09 x 1 for
  // the output weights and 0.09 x 2 for the middle ones.
  fill(nnet_state.prev_out_weight_changes, 1.0);
  fill(nnet_state.prev_mid_weight_changes, 2.0);
  fill(nnet_state.out_weight_changes, 0.0);
  fill(nnet_state.mid_weight_changes, 0.0);

  // The order matters: the update is given only the pattern's number and works from the
  // activations that the presentation left in nnet_state.
  present_pattern(0);
  learn_from_pattern(0);

  double deltas[nnet_out_count];
  double weighted_sum = 0.0;  // over output units k of (0.1 k) x delta k
  for (int i = 0; i < nnet_out_count; ++i) {
    // Eight middle units at 0.5, each weighted 0.1 x i, sum to 0.4 x i.
    EXPECT_DOUBLE_EQ(nnet_state.out_activations[i], logistic(0.4 * i)) << i;
    deltas[i] = target_patterns[0][i] - logistic(0.4 * i);  // no o x (1 - o) factor
    EXPECT_DOUBLE_EQ(nnet_state.out_deltas[i], deltas[i]) << i;
    weighted_sum += 0.1 * i * deltas[i];
  }
  // The peak is the largest absolute error. Output 0 misses its target by 0.5, while outputs 1 to
  // 7 miss 0 by logistic(0.4 x i), which grows with i to about 0.943.
  EXPECT_DOUBLE_EQ(nnet_state.pattern_peak_error[0],
                   logistic(2.8));  // output 7, target 0
  // Back-propagated through the output weights as they were before the update.
  const double mid_delta = 0.25 * weighted_sum;
  // The middle deltas do carry the activation's slope, 0.5 x (1 - 0.5) = 0.25. All units share one
  // value because each output unit weights them alike.
  for (int i = 0; i < nnet_mid_count; ++i) {
    EXPECT_DOUBLE_EQ(nnet_state.mid_activations[i], 0.5);
    EXPECT_DOUBLE_EQ(nnet_state.mid_deltas[i], mid_delta) << i;
  }
  for (int i = 0; i < nnet_out_count; ++i) {
    // Rate x delta x middle activation, plus momentum x previous change. For output 0 that is 0.09
    // x 0.5 x 0.5 + 0.09 = 0.1125, which is also its new weight since it started at 0.
    const double change = 0.09 * deltas[i] * 0.5 + 0.09 * 1.0;
    EXPECT_DOUBLE_EQ(nnet_state.out_weight_changes[i][3], change) << i;
    EXPECT_DOUBLE_EQ(nnet_state.out_weights[i][3], 0.1 * i + change) << i;
  }
  // Here 0.5 is the input value. The middle weights started at 0, so the weight after the update
  // equals the change itself.
  const double mid_change = 0.09 * mid_delta * 0.5 + 0.09 * 2.0;
  EXPECT_DOUBLE_EQ(nnet_state.mid_weight_changes[5][20], mid_change);
  EXPECT_DOUBLE_EQ(nnet_state.mid_weights[5][20], mid_change);
}

TEST(NeuralNetUpdate, StopTestNeedsEveryErrorStrictlyBelowTheBound) {
  struct Case {
    int count;
    double first;
    double second;
    int result;
    double epoch_peak;
  };
  // Result 1 means converged, 0 means train on, and -1 means an error has reached 16. An error of
  // exactly 0.1 is not yet good enough. Both errors are set even when count is 1 or 0, so a stop
  // test reading past pattern_count would give a different result and peak.
  const Case cases[] = {
      {2, 0.05, 0.0999, 1, 0.0999}, {2, 0.1, 0.05, 0, 0.1},   {2, 0.5, 15.999, 0, 15.999},
      {2, 0.05, 16.0, -1, 16.0},    {1, 0.05, 30.0, 1, 0.05}, {0, 20.0, 20.0, 1, 0.0},
  };
  for (const Case& c : cases) {
    pattern_count = c.count;
    nnet_state.pattern_peak_error[0] = c.first;
    nnet_state.pattern_peak_error[1] = c.second;
    EXPECT_EQ(training_converged(), c.result)
        << c.count << " " << c.first << " " << c.second;
    EXPECT_EQ(nnet_state.epoch_peak_error, c.epoch_peak);
  }
}

TEST(NeuralNetTraining, LearnsTheProjectSetToWithinTheBound) {
  load_project_set();
  prng_next(1);
  draw_initial_weights();
  double largest = 0.0;
  for (const auto& unit : nnet_state.out_weights) {
    for (double weight : unit) {
      EXPECT_TRUE(weight >= -0.25 && weight < 4.75);
      largest = std::max(largest, weight);
    }
  }
  EXPECT_GT(largest, 4.0);  // output weights reach far beyond the middle ones'
  for (const auto& unit : nnet_state.mid_weights) {
    for (double weight : unit) EXPECT_TRUE(weight >= -0.25 && weight < 0.25);
  }

  // The weights drawn above moved the generator. Resetting it lets train_network, which draws its
  // own weights, start from the same point as the other tests.
  prng_next(1);
  EXPECT_EQ(train_network(nnet_epoch_limit), 653u);
  // Presenting the patterns again measures the finished network, not the errors recorded while its
  // weights were still changing.
  for (int p = 0; p < pattern_count; ++p) {
    present_pattern(p);
    for (int i = 0; i < nnet_out_count; ++i) {
      EXPECT_LT(std::fabs(nnet_state.out_activations[i] - target_patterns[p][i]), 0.1)
          << p << " " << i;
    }
  }
}

// Including both generator values makes equality cover the number of draws as well as the weights.
// The comparison is exact, without a tolerance.
struct NetworkState {
  std::vector<double> weights;
  std::int32_t generator[2];
  bool operator==(const NetworkState&) const = default;
};

NetworkState network_state() {
  NetworkState state{{}, {prng_last, prng_before_last}};
  state.weights.assign(&nnet_state.mid_weights[0][0],
                       &nnet_state.mid_weights[0][0] + 8 * 35);
  state.weights.insert(state.weights.end(), &nnet_state.out_weights[0][0],
                       &nnet_state.out_weights[0][0] + 8 * 8);
  return state;
}

TEST(NeuralNetTraining, PassesFromTheResetGeneratorRepeatTheSameWork) {
  load_project_set();
  // Each network continues the generator where the one before stopped.
  prng_next(1);
  // The counts differ because each network starts from later draws; resetting between networks
  // would give 653 three times.
  const std::uint32_t expected_epochs[] = {653, 473, 573};
  for (std::uint32_t epochs : expected_epochs) {
    EXPECT_EQ(train_network(nnet_epoch_limit), epochs);
  }
  const NetworkState after_three = network_state();

  prng_next(1);
  neural_net_pass(3);
  EXPECT_TRUE(network_state() == after_three);

  // Leftovers of earlier training must not reach the next pass.
  fill(nnet_state.mid_weight_changes, 1.0);
  // The leftovers are chosen to do harm: stale changes would enter the momentum term, and peak
  // errors of 0 would already satisfy the stop test.
  fill(nnet_state.prev_out_weight_changes, -1.0);
  std::fill(std::begin(nnet_state.pattern_peak_error),
            std::end(nnet_state.pattern_peak_error), 0.0);
  prng_next(1);
  neural_net_pass(3);
  EXPECT_TRUE(network_state() == after_three);
}

TEST(NeuralNetRunner, EveryMeasuredPassStartsFromTheResetGenerator) {
  test_support::reset_workload_state();
  TempDir dir;  // no training file here: the built-in set
  WorkingDirectory inside(dir.path);
  min_pass_ticks = 0;  // calibration stops at the first pass that takes a tick
  neural_net_params.min_seconds = 0;  // one measured pass
  // Copies the measured state first, since retraining overwrites it. It then trains the same
  // number of networks in one sequence from a reset generator, on the patterns the run left
  // loaded. A pass that started anywhere else would end with other weights or generator values.
  auto expect_networks_from_reset = [](std::uint32_t count) {
    const NetworkState measured = network_state();
    prng_next(1);
    for (std::uint32_t n = 0; n < count; ++n) train_network(nnet_epoch_limit);
    EXPECT_TRUE(network_state() == measured) << count;
  };

  run_neural_net();
  EXPECT_EQ(neural_net_params.calibrated, 1);
  ASSERT_GE(neural_net_params.loop_count, 1u);
  expect_networks_from_reset(neural_net_params.loop_count);

  neural_net_params.loop_count = 2;  // kept from now on, as NNETLOOPS would
  run_neural_net();
  EXPECT_EQ(neural_net_params.loop_count, 2u);
  expect_networks_from_reset(2);
  test_support::reset_workload_state();
}

TEST(NeuralNetTraining, NoPatternsConvergeAtOnceAfterTheWeightDraws) {
  pattern_count = 0;
  prng_next(1);
  // One draw for each weight: 8 x 35 middle plus 8 x 8 output weights make 344. The resulting
  // generator state is saved before the reset below.
  for (int i = 0; i < 344; ++i) prng_next(0);
  const std::int32_t expected[2] = {prng_last, prng_before_last};
  prng_next(1);
  // With no patterns the peak error is 0, so the first epoch already converges and nothing beyond
  // the weights is drawn.
  EXPECT_EQ(train_network(nnet_epoch_limit), 1u);
  EXPECT_EQ(prng_last, expected[0]);
  EXPECT_EQ(prng_before_last, expected[1]);
}

TEST(NeuralNetTrainingDeathTest, UnlearnableSetEndsTheRunAtTheEpochLimit) {
  pattern_count = 2;
  // Both patterns have the same inputs but opposite targets, all 0 and all 1. Any one set of
  // weights gives both the same outputs, so one of them is always off by at least 0.5, far above
  // the bound of 0.1.
  for (int p = 0; p < 2; ++p) {
    std::fill(std::begin(input_patterns[p]), std::end(input_patterns[p]), 0.9);
    std::fill(std::begin(target_patterns[p]), std::end(target_patterns[p]), p);
  }
  // The message goes to standard output; the check reads standard error.
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        train_network(300);
      },
      testing::ExitedWithCode(1),
      " CPU:NNET -- training did not converge within 300 epochs!\n");
}

// The binary with the neural net alone, from directories with and without a
// training file of their own.
TEST(NeuralNetEndToEnd, RunsFromAnyDirectoryAndPrefersALocalFile) {
  TempDir commands;
  write_file(commands.file("run.cmd"),
             "CUSTOMRUN=T\nDONNET=T\nALLSTATS=T\nGLOBALMINTICKS=0\nMINSECONDS=0\n");
  const std::string run_file = "-c" + commands.file("run.cmd");
  // regex_match must cover the whole output, so the leading part accepts any text, line breaks
  // included, and nothing may follow the done line. The loop count must not start with 0.
  const std::regex scored(
      "[\\s\\S]*\nNEURAL NET:  Iterations/sec\\.: [0-9]+\\.[0-9]{6}  Index: "
      "[0-9]+\\.[0-9]{6}\n"
      "  Standard Deviation: [0-9]+\\.[0-9]{6}\n  Number of runs: [0-9]+\n"
      "  Number of loops: [1-9][0-9]*\n\\.\\.\\.done\\.\\.\\.\n");

  const auto from_root = test_support::run_quorvex({run_file}, QUORVEX_SOURCE_DIR);
  EXPECT_EQ(from_root.exit_status, 0);
  EXPECT_TRUE(std::regex_match(from_root.output, scored)) << from_root.output;

  TempDir elsewhere;
  const auto from_elsewhere = test_support::run_quorvex({run_file}, elsewhere.path);
  EXPECT_EQ(from_elsewhere.exit_status, 0);
  EXPECT_TRUE(std::regex_match(from_elsewhere.output, scored)) << from_elsewhere.output;

  // A local file, even an empty one, is the one read; its failure ends the run
  // without an error block.
  write_file(elsewhere.file("NNET.DAT"), "");
  const auto bad_file = test_support::run_quorvex({run_file}, elsewhere.path);
  EXPECT_EQ(bad_file.exit_status, 1);
  // The -1 is the end of the file met before any number. Matching the end of the output also shows
  // that no error block follows the message.
  const std::string tail =
      "NEURAL NET:\n CPU:NNET -- Should read 3 items in line one; did read -1\n";
  EXPECT_TRUE(test_support::ends_with(bad_file.output, tail)) << bad_file.output;
}

}  // namespace
