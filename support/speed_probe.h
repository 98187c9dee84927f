// The speed probe: a tiny fixed piece of work, timed with a fine clock
// between the timed runs, that tells whether the machine's speed changed
// while a test ran.
#pragma once

#include <vector>

// Probe work units per second: the best of a few repetitions of a fixed
// chain of integer operations (no memory traffic, a few milliseconds in all).
double speed_probe_rate();

// The probe work on its own, for a given number of steps; returns a value
// that depends on every step so the compiler cannot drop any.
unsigned speed_probe_work(unsigned steps, unsigned seed);

// Largest relative swing of the rates, (max - min) / max; 0 for fewer than
// two rates.
double speed_swing(const std::vector<double>& rates);

// A test's figures are trusted when its probe rates swing by at most this.
inline constexpr double speed_swing_bound = 0.10;
