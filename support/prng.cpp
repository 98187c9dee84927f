// The pseudo-random generator: a two-word recurrence in wrapping signed
// 32-bit arithmetic, reduced modulo 999563.
#include "support/prng.h"

namespace {

// The fixed starting state. Every workload's data depends on these two
// values; changing them changes every score.
constexpr std::int32_t reset_before_last = 13;
constexpr std::int32_t reset_last = 117;

}  // namespace

std::int32_t prng_last = reset_last;
std::int32_t prng_before_last = reset_before_last;

std::int32_t prng_next(int reset) {
  if (reset != 0) {
    prng_last = reset_last;
    prng_before_last = reset_before_last;
  }
  // Products and sum modulo 2^32, read back as signed: the wrapped value is
  // the one that counts. Unsigned arithmetic keeps the wrap defined.
  const std::uint32_t sum = 529562u * static_cast<std::uint32_t>(prng_before_last) +
                            254754u * static_cast<std::uint32_t>(prng_last);
  const std::int32_t value = static_cast<std::int32_t>(sum) % prng_modulus;
  prng_before_last = prng_last;
  prng_last = value;
  return value;
}

std::int32_t prng_below(std::int32_t n) { return prng_next(0) % n; }

std::int32_t prng_abs_below(std::int32_t n) {
  const std::int32_t value = prng_below(n);
  return value < 0 ? -value : value;
}

PrngState prng_save() { return {prng_last, prng_before_last}; }

void prng_restore(PrngState state) {
  prng_last = state.last;
  prng_before_last = state.before_last;
}
