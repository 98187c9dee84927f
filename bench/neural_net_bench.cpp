// Micro-benchmark of the neural net: one network trained to convergence.
#include <benchmark/benchmark.h>

#include "support/prng.h"
#include "workloads/float/neural_net.h"

namespace {

// The first network of every pass, on the training set of the working
// directory (the built-in one when there is none). The generator reset is
// timed too; it is a few operations against hundreds of epochs.
void BM_TrainOneNetwork(benchmark::State& state) {
  if (load_training_set() != 0) {
    state.SkipWithError("training set not loaded");
    return;
  }
  std::uint32_t epochs = 0;
  for (auto _ : state) {
    prng_next(1);
    epochs = train_network(nnet_epoch_limit);
    benchmark::DoNotOptimize(epochs);
    benchmark::ClobberMemory();
  }
  state.counters["epochs"] = epochs;
  state.counters["epochs_per_s"] = benchmark::Counter(
      static_cast<double>(epochs), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TrainOneNetwork)->Unit(benchmark::kMillisecond);

}  // namespace
