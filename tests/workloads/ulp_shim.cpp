// A library preloaded by the ulp-shim test only: it takes the place of pow,
// cos, sin and exp, calls the real function and moves every finite result by
// one ulp, up or down as a pseudo-random sequence decides. It stands in for
// another correct maths library. QUORVEX_ULP_SHIM_SEED (a nonzero integer)
// picks the sequence; QUORVEX_ULP_SHIM_DIRECTION=up or down moves every
// result the same way instead. QUORVEX_ULP_SHIM_STEPS moves results by that
// many ulps instead of one: a maths library that is plainly wrong. No maths header is included: its declarations
// would clash with these definitions.
#include <dlfcn.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::uint64_t direction_state = 0x9e3779b97f4a7c15u;
std::uint64_t call_counts[4] = {};

enum Function { pow_index, cos_index, sin_index, exp_index };

enum class Direction { random, up, down };

Direction read_settings() {
  if (const char* seed = std::getenv("QUORVEX_ULP_SHIM_SEED")) {
    const std::uint64_t value = std::strtoull(seed, nullptr, 0);
    if (value != 0) direction_state = value;
  }
  const char* direction = std::getenv("QUORVEX_ULP_SHIM_DIRECTION");
  if (direction == nullptr) return Direction::random;
  if (std::strcmp(direction, "up") == 0) return Direction::up;
  if (std::strcmp(direction, "down") == 0) return Direction::down;
  return Direction::random;
}

const Direction direction_setting = read_settings();

std::uint64_t read_steps() {
  const char* steps = std::getenv("QUORVEX_ULP_SHIM_STEPS");
  const std::uint64_t value = steps != nullptr ? std::strtoull(steps, nullptr, 0) : 1;
  return value != 0 ? value : 1;
}

const std::uint64_t step_count = read_steps();

bool next_direction_is_up() {
  if (direction_setting != Direction::random) return direction_setting == Direction::up;
  direction_state ^= direction_state << 13;
  direction_state ^= direction_state >> 7;
  direction_state ^= direction_state << 17;
  return (direction_state & 1) != 0;
}

// The neighbouring double above or below; infinities and NaNs are left.
double one_ulp_away(double value, Function function) {
  ++call_counts[function];
  const bool up = next_direction_is_up();
  auto bits = std::bit_cast<std::uint64_t>(value);
  constexpr std::uint64_t exponent_mask = 0x7ff0000000000000u;
  if ((bits & exponent_mask) == exponent_mask) return value;
  const bool negative = (bits >> 63) != 0;
  if ((bits << 1) == 0) {  // a zero of either sign: the smallest subnormal
    return std::bit_cast<double>(up ? std::uint64_t{1} : (std::uint64_t{1} << 63) | 1);
  }
  // Away from zero the magnitude grows by one unit of its last place (or by
  // step_count of them, short of the exponent's limits).
  const std::uint64_t magnitude = bits & ~(std::uint64_t{1} << 63);
  const std::uint64_t step =
      up != negative ? std::min(step_count, exponent_mask - 1 - magnitude)
                     : std::min(step_count, magnitude);
  bits = up != negative ? bits + step : bits - step;
  return std::bit_cast<double>(bits);
}

template <typename Signature>
Signature real_function(const char* name) {
  void* address = dlsym(RTLD_NEXT, name);
  Signature function = nullptr;
  static_assert(sizeof function == sizeof address);
  __builtin_memcpy(&function, &address, sizeof function);
  return function;
}

// Printed when the process ends, so the test can tell the shim was in place.
struct CallReport {
  CallReport() = default;
  CallReport(const CallReport&) = delete;
  CallReport& operator=(const CallReport&) = delete;
  ~CallReport() {
    std::fprintf(stderr, "ulp shim calls: pow %llu cos %llu sin %llu exp %llu\n",
                 static_cast<unsigned long long>(call_counts[pow_index]),
                 static_cast<unsigned long long>(call_counts[cos_index]),
                 static_cast<unsigned long long>(call_counts[sin_index]),
                 static_cast<unsigned long long>(call_counts[exp_index]));
  }
};
CallReport call_report;

}  // namespace

extern "C" {

double pow(double x, double y) {
  static const auto real = real_function<double (*)(double, double)>("pow");
  return one_ulp_away(real(x, y), pow_index);
}

double cos(double x) {
  static const auto real = real_function<double (*)(double)>("cos");
  return one_ulp_away(real(x), cos_index);
}

double sin(double x) {
  static const auto real = real_function<double (*)(double)>("sin");
  return one_ulp_away(real(x), sin_index);
}

double exp(double x) {
  static const auto real = real_function<double (*)(double)>("exp");
  return one_ulp_away(real(x), exp_index);
}

}  // extern "C"
