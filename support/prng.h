// The one deterministic pseudo-random generator all workloads draw from.
#pragma once

#include <cstdint>

// The two most recent values; both hold the reset values at program start.
extern std::int32_t prng_last;
extern std::int32_t prng_before_last;

inline constexpr std::int32_t prng_modulus = 999563;

// A nonzero reset flag restores the fixed starting state first, so the value
// returned is then the first of the sequence. Values lie strictly between
// -999563 and 999563.
std::int32_t prng_next(int reset);
// prng_next(0) % n with truncating division: -(n-1) .. n-1.
std::int32_t prng_below(std::int32_t n);
// |prng_below(n)|: 0 .. n-1.
std::int32_t prng_abs_below(std::int32_t n);

// The generator's whole state, for work done outside a run's sequence (the
// validation checks) that must leave the sequence where it was.
struct PrngState {
  std::int32_t last;
  std::int32_t before_last;
};
PrngState prng_save();
void prng_restore(PrngState state);
