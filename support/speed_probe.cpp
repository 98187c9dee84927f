// The speed probe.
#include "support/speed_probe.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr unsigned probe_steps = 200000;
constexpr int probe_repetitions = 5;

// Keeps the probe's result alive across calls.
volatile unsigned probe_sink = 0;

}  // namespace

unsigned speed_probe_work(unsigned steps, unsigned seed) {
  // A serial dependency chain of multiplies, shifts and adds: its speed is
  // the core's clock speed times a constant, whatever the memory does.
  unsigned x = seed | 1u;
  for (unsigned i = 0; i < steps; ++i) {
    x = x * 1664525u + 1013904223u;
    x ^= x >> 13;
  }
  return x;
}

double speed_probe_rate() {
  using clock = std::chrono::steady_clock;
  double best = 0.0;
  for (int k = 0; k < probe_repetitions; ++k) {
    const auto start = clock::now();
    probe_sink = speed_probe_work(probe_steps, probe_sink + static_cast<unsigned>(k));
    const double seconds = std::chrono::duration<double>(clock::now() - start).count();
    // The best repetition: an interruption only ever makes one slower.
    if (seconds > 0.0) best = std::max(best, probe_steps / seconds);
  }
  return best;
}

double speed_swing(const std::vector<double>& rates) {
  if (rates.size() < 2) return 0.0;
  const auto [low, high] = std::minmax_element(rates.begin(), rates.end());
  if (*high <= 0.0) return 0.0;
  return (*high - *low) / *high;
}
