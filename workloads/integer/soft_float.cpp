// Software floating point: conversion, addition, subtraction, multiplication
// and division on 16-bit words with explicit carries and one-bit shifts.
//
// The word-at-a-time structure is the work the FP-emulation workload
// measures: sums and differences go word by word through sf_add_words and
// sf_sub_words, every shift moves one bit, the multiply always makes 64
// shift-and-add steps and the divide one restoring step per quotient bit.
// Do not replace any of it with wider native arithmetic.
//
// Results are truncated to 61 significant bits (the three guard bits are
// cleared); alignment shifts keep a sticky bit, the divide keeps none.
#include "workloads/integer/soft_float.h"

#include <cstdio>

#include "support/console.h"

namespace {

constexpr std::uint16_t top_bit = 0x8000;

bool top_bit_set(const std::uint16_t* significand) {
  return (significand[0] & top_bit) != 0;
}

bool is_finite_nonzero(std::uint8_t kind) {
  return kind == sf_kind_subnormal || kind == sf_kind_normal;
}

// x = x + y over all four words; returns the carry out of word 0.
std::uint16_t add_significands(std::uint16_t* x, const std::uint16_t* y) {
  std::uint16_t carry = 0;
  for (int i = sf_words - 1; i >= 0; --i) sf_add_words(carry, x[i], x[i], y[i]);
  return carry;
}

// x = x - y over all four words; returns the borrow out of word 0.
std::uint16_t sub_significands(std::uint16_t* x, const std::uint16_t* y) {
  std::uint16_t borrow = 0;
  for (int i = sf_words - 1; i >= 0; --i) sf_sub_words(borrow, x[i], x[i], y[i]);
  return borrow;
}

// x >= y as unsigned 64-bit numbers, compared from word 0.
bool significand_at_least(const std::uint16_t* x, const std::uint16_t* y) {
  for (int i = 0; i < sf_words; ++i) {
    if (x[i] != y[i]) return x[i] > y[i];
  }
  return true;
}

void clear_significand(std::uint16_t* significand) {
  for (int i = 0; i < sf_words; ++i) significand[i] = 0;
}

// Brings an exponent that is `shortfall` (> 0) below `minimum` up to it.
void raise_to_minimum(SoftFloat& n, std::int32_t shortfall, std::int16_t minimum) {
  if (shortfall > 63) {
    sf_set_zero(n, n.sign);
    return;
  }
  n.exponent = minimum;
  sf_shift_right_sticky(n, shortfall);
}

// Stores an exponent computed in 32 bits into a subnormal or normal n.
// Products, quotients, carries and normalisation can carry it outside the
// 16-bit field (the workload never comes near). The results chosen for that:
// above sf_max_exponent the value has overflowed and n becomes the infinity
// of its sign; below the field it is brought up to sf_min_exponent exactly as
// rounding brings up an exponent of -32768 (sticky right shift, or a zero of
// its sign beyond 63 places), so underflow stays gradual and no exponent
// ever wraps.
void settle_exponent(SoftFloat& n, std::int32_t exponent) {
  if (exponent > sf_max_exponent) {
    sf_set_infinity(n, n.sign);
  } else if (exponent < -32768) {
    raise_to_minimum(n, sf_min_exponent - exponent, sf_min_exponent);
  } else {
    n.exponent = static_cast<std::int16_t>(exponent);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Building blocks

void sf_set_zero(SoftFloat& n, std::uint8_t sign) {
  n.kind = sf_kind_zero;
  n.sign = sign;
  n.exponent = sf_min_exponent;
  clear_significand(n.significand);
}

void sf_set_infinity(SoftFloat& n, std::uint8_t sign) {
  n.kind = sf_kind_infinity;
  n.sign = sign;
  n.exponent = sf_min_exponent;
  clear_significand(n.significand);
}

void sf_set_nan(SoftFloat& n) {
  n.kind = sf_kind_nan;
  n.sign = 1;
  n.exponent = 32767;
  n.significand[0] = 0x4000;
  n.significand[1] = 0;
  n.significand[2] = 0;
  n.significand[3] = 0;
}

bool sf_significand_is_zero(const std::uint16_t* significand) {
  return significand[0] == 0 && significand[1] == 0 && significand[2] == 0 &&
         significand[3] == 0;
}

void sf_add_words(std::uint16_t& carry, std::uint16_t& result, std::uint16_t x,
                  std::uint16_t y) {
  const std::uint32_t sum = std::uint32_t{x} + y + carry;
  result = static_cast<std::uint16_t>(sum);
  carry = static_cast<std::uint16_t>(sum >> 16);
}

void sf_sub_words(std::uint16_t& borrow, std::uint16_t& result, std::uint16_t x,
                  std::uint16_t y) {
  const std::int32_t difference = std::int32_t{x} - y - borrow;
  result = static_cast<std::uint16_t>(difference);
  borrow = difference < 0 ? 1 : 0;
}

void sf_shift_left_one(std::uint16_t& carry, std::uint16_t* significand) {
  for (int i = sf_words - 1; i >= 0; --i) {
    const std::uint16_t out = significand[i] >> 15;
    significand[i] = static_cast<std::uint16_t>((significand[i] << 1) | carry);
    carry = out;
  }
}

void sf_shift_right_one(std::uint16_t& carry, std::uint16_t* significand) {
  for (int i = 0; i < sf_words; ++i) {
    const std::uint16_t out = significand[i] & 1;
    significand[i] = static_cast<std::uint16_t>((significand[i] >> 1) | (carry << 15));
    carry = out;
  }
}

// One bit per step, deliberately: the step count is part of the work.
void sf_shift_right_sticky(SoftFloat& n, std::int32_t count) {
  if (n.kind == sf_kind_zero) return;
  if (count > 63) {
    n.significand[0] = 0;
    n.significand[1] = 0;
    n.significand[2] = 0;
    n.significand[3] = 1;
    return;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    std::uint16_t carry = 0;
    sf_shift_right_one(carry, n.significand);
    n.significand[3] |= carry;
  }
}

void sf_normalise(SoftFloat& n) {
  std::int32_t exponent = n.exponent;
  while (!top_bit_set(n.significand)) {
    std::uint16_t carry = 0;
    sf_shift_left_one(carry, n.significand);
    --exponent;
  }
  settle_exponent(n, exponent);
}

void denormalize(SoftFloat& n, std::int16_t minimum) {
  if (sf_significand_is_zero(n.significand)) {
    console_message("Error:  zero significand in denormalize");
  }
  const std::int32_t d = std::int32_t{n.exponent} - minimum;
  if (d >= 0) return;
  raise_to_minimum(n, -d, minimum);
}

void sf_round(SoftFloat& n) {
  if (!is_finite_nonzero(n.kind)) return;
  denormalize(n, sf_min_exponent);
  if (n.kind != sf_kind_zero) n.significand[3] &= 0xFFF8;
}

void sf_pick_nan(const SoftFloat& a, const SoftFloat& b, SoftFloat& out,
                 int prefer_second) {
  for (int i = 0; i < sf_words; ++i) {
    if (a.significand[i] != b.significand[i]) {
      out = a.significand[i] > b.significand[i] ? a : b;
      return;
    }
  }
  out = prefer_second != 0 ? b : a;
}

// ---------------------------------------------------------------------------
// Operations

void sf_from_int(std::int32_t value, SoftFloat& out) {
  std::uint32_t magnitude = static_cast<std::uint32_t>(value);
  out.sign = 0;
  if (value < 0) {
    out.sign = 1;
    magnitude = 0u - magnitude;  // -2147483648 gives 2147483648
  }
  if (magnitude == 0) {
    out.kind = sf_kind_zero;
    out.exponent = 0;
    clear_significand(out.significand);
    return;
  }
  out.kind = sf_kind_normal;
  out.exponent = 32;
  out.significand[0] = static_cast<std::uint16_t>(magnitude >> 16);
  out.significand[1] = static_cast<std::uint16_t>(magnitude);
  out.significand[2] = 0;
  out.significand[3] = 0;
  sf_normalise(out);
}

namespace {

// What an operation does for a pair of operand kinds.
enum class Case : std::uint8_t {
  arith,  // the operation's main path
  nan,    // sf_set_nan
  copy_a,
  copy_b,
  pick_a,           // sf_pick_nan, a on a tie
  pick_b,           // sf_pick_nan, b on a tie
  zero_sum,         // copy a; sign 0 unless op == sign a XOR sign b
  b_by_op,          // copy b, its sign XOR op
  a_by_signs,       // copy a, sign a XOR sign b
  b_by_signs,       // copy b, sign a XOR sign b
  signed_zero,      // sf_set_zero, sign a XOR sign b
  signed_infinity,  // sf_set_infinity, sign a XOR sign b
  zero_or_nan,      // NaN when b's significand is all zero, else signed_zero
  infinity_or_nan,  // NaN when a's significand is all zero, else signed_infinity
};

using CaseTable = Case[5][5];  // [kind of a][kind of b]

constexpr CaseTable add_sub_cases = {
    {Case::zero_sum, Case::b_by_op, Case::b_by_op, Case::b_by_op, Case::copy_b},
    {Case::copy_a, Case::arith, Case::arith, Case::b_by_op, Case::copy_b},
    {Case::copy_a, Case::arith, Case::arith, Case::b_by_op, Case::copy_b},
    {Case::copy_a, Case::copy_a, Case::copy_a, Case::nan, Case::copy_b},
    {Case::copy_a, Case::copy_a, Case::copy_a, Case::copy_a, Case::pick_b},
};

constexpr CaseTable multiply_cases = {
    {Case::a_by_signs, Case::a_by_signs, Case::a_by_signs, Case::nan, Case::copy_b},
    {Case::b_by_signs, Case::arith, Case::arith, Case::b_by_signs, Case::copy_b},
    {Case::b_by_signs, Case::arith, Case::arith, Case::b_by_signs, Case::copy_b},
    {Case::nan, Case::a_by_signs, Case::a_by_signs, Case::a_by_signs, Case::copy_b},
    {Case::copy_a, Case::copy_a, Case::copy_a, Case::copy_a, Case::pick_a},
};

constexpr CaseTable divide_cases = {
    {Case::nan, Case::zero_or_nan, Case::zero_or_nan, Case::signed_zero, Case::copy_b},
    {Case::infinity_or_nan, Case::arith, Case::arith, Case::signed_zero, Case::copy_b},
    {Case::infinity_or_nan, Case::arith, Case::arith, Case::signed_zero, Case::copy_b},
    {Case::signed_infinity, Case::signed_infinity, Case::signed_infinity, Case::nan,
     Case::copy_b},
    {Case::copy_a, Case::copy_a, Case::copy_a, Case::copy_a, Case::pick_a},
};

// Every case but arith; the caller rounds the result.
void special_case(Case which, int op, const SoftFloat& a, const SoftFloat& b,
                  SoftFloat& out) {
  const std::uint8_t signs = a.sign ^ b.sign;
  switch (which) {
    case Case::arith: break;
    case Case::nan: sf_set_nan(out); break;
    case Case::copy_a: out = a; break;
    case Case::copy_b: out = b; break;
    case Case::pick_a: sf_pick_nan(a, b, out, 0); break;
    case Case::pick_b: sf_pick_nan(a, b, out, 1); break;
    case Case::zero_sum:
      out = a;
      if (op != signs) out.sign = 0;
      break;
    case Case::b_by_op:
      out = b;
      out.sign = static_cast<std::uint8_t>(out.sign ^ op);
      break;
    case Case::a_by_signs:
      out = a;
      out.sign = signs;
      break;
    case Case::b_by_signs:
      out = b;
      out.sign = signs;
      break;
    case Case::signed_zero: sf_set_zero(out, signs); break;
    case Case::signed_infinity: sf_set_infinity(out, signs); break;
    case Case::zero_or_nan:
      if (sf_significand_is_zero(b.significand)) {
        sf_set_nan(out);
      } else {
        sf_set_zero(out, signs);
      }
      break;
    case Case::infinity_or_nan:
      if (sf_significand_is_zero(a.significand)) {
        sf_set_nan(out);
      } else {
        sf_set_infinity(out, signs);
      }
      break;
  }
}

// Both operands subnormal or normal.
void add_sub_arith(int op, const SoftFloat& a, const SoftFloat& b, SoftFloat& out) {
  SoftFloat x = a;
  SoftFloat y = b;
  const std::int32_t d = std::int32_t{x.exponent} - y.exponent;
  if (d == 0) {
    out.kind = x.kind == sf_kind_subnormal || y.kind == sf_kind_subnormal
                   ? sf_kind_subnormal
                   : sf_kind_normal;
    out.sign = x.sign;
    out.exponent = x.exponent;
  } else if (d > 0) {
    sf_shift_right_sticky(y, d);
    out.kind = x.kind;
    out.sign = x.sign;
    out.exponent = x.exponent;
  } else {
    sf_shift_right_sticky(x, -d);
    out.kind = y.kind;
    out.sign = static_cast<std::uint8_t>(y.sign ^ op);
    out.exponent = y.exponent;
  }

  for (int i = 0; i < sf_words; ++i) out.significand[i] = x.significand[i];
  if (op == (x.sign ^ y.sign)) {
    std::uint16_t carry = add_significands(out.significand, y.significand);
    if (carry != 0) {
      // The carry re-enters at the top; the bit leaving bit 0 is dropped,
      // deliberately not made sticky.
      sf_shift_right_one(carry, out.significand);
      out.kind = sf_kind_normal;
      settle_exponent(out, std::int32_t{out.exponent} + 1);
    } else if (top_bit_set(out.significand)) {
      out.kind = sf_kind_normal;
    }
  } else {
    if (sub_significands(out.significand, y.significand) != 0) {
      out.sign = static_cast<std::uint8_t>(y.sign ^ op);
      std::uint16_t borrow = 0;  // M = 0 - M
      for (int i = sf_words - 1; i >= 0; --i) {
        sf_sub_words(borrow, out.significand[i], 0, out.significand[i]);
      }
    } else {
      // |x| >= |y|: the result takes x's sign. Only a subnormal y that is
      // not normalised can leave x (the operand shifted when d < 0) the
      // larger, and then the sign chosen above would be wrong.
      out.sign = x.sign;
    }
    if (sf_significand_is_zero(out.significand)) {
      out.kind = sf_kind_zero;  // keeps the exponent it was given
      out.sign = 0;
    } else if (x.kind == sf_kind_normal || y.kind == sf_kind_normal) {
      sf_normalise(out);
    }
  }
  sf_round(out);
}

// Both operands subnormal or normal.
void multiply_arith(const SoftFloat& a, const SoftFloat& b, SoftFloat& out) {
  out.kind = a.kind == sf_kind_subnormal || b.kind == sf_kind_subnormal
                 ? sf_kind_subnormal
                 : sf_kind_normal;
  out.sign = a.sign ^ b.sign;
  std::int32_t exponent = std::int32_t{a.exponent} + b.exponent;

  // (out.significand, low) is the 128-bit product, built by exactly 64
  // shift-and-add steps over the bits of b's significand.
  std::uint16_t y[sf_words] = {b.significand[0], b.significand[1], b.significand[2],
                               b.significand[3]};
  std::uint16_t low[sf_words] = {0, 0, 0, 0};
  clear_significand(out.significand);
  for (int step = 0; step < 64; ++step) {
    std::uint16_t carry = 0;
    sf_shift_right_one(carry, y);
    if (carry != 0) {
      carry = add_significands(out.significand, a.significand);
    }
    sf_shift_right_one(carry, out.significand);
    sf_shift_right_one(carry, low);
  }

  if (!top_bit_set(out.significand)) {
    // An operand with an all-zero significand (possible only in a record
    // not made by these operations) gives a zero product, which the
    // normalisation below would shift for ever. Its result: the zero with
    // the product's sign, as a true zero operand would give.
    if (sf_significand_is_zero(out.significand) && sf_significand_is_zero(low)) {
      sf_set_zero(out, out.sign);
      return;
    }
    do {
      std::uint16_t carry = 0;
      sf_shift_left_one(carry, low);
      sf_shift_left_one(carry, out.significand);
      --exponent;
    } while (!top_bit_set(out.significand));
  }
  if (!sf_significand_is_zero(low)) out.significand[3] |= 1;
  settle_exponent(out, exponent);
  sf_round(out);
}

// Both operands subnormal or normal.
void divide_arith(const SoftFloat& a, const SoftFloat& b, SoftFloat& out) {
  if (sf_significand_is_zero(a.significand)) {
    if (sf_significand_is_zero(b.significand)) {
      sf_set_nan(out);
    } else {
      sf_set_zero(out, 0);
    }
    return;
  }
  if (sf_significand_is_zero(b.significand)) {
    sf_set_infinity(out, 0);
    return;
  }
  out.kind = a.kind;
  out.sign = a.sign ^ b.sign;
  std::int32_t exponent = std::int32_t{a.exponent} - b.exponent + 128;
  clear_significand(out.significand);
  std::uint16_t x[sf_words] = {a.significand[0], a.significand[1], a.significand[2],
                               a.significand[3]};
  std::uint16_t remainder[sf_words] = {0, 0, 0, 0};

  // Restoring division, one quotient bit per step until the quotient's top
  // bit is set. The final remainder is dropped: no sticky bit, deliberately.
  while (!top_bit_set(out.significand)) {
    std::uint16_t carry = 0;
    sf_shift_left_one(carry, x);
    sf_shift_left_one(carry, remainder);
    std::uint16_t quotient_bit = 0;
    if (carry != 0 || significand_at_least(remainder, b.significand)) {
      sub_significands(remainder, b.significand);
      quotient_bit = 1;
    }
    sf_shift_left_one(quotient_bit, out.significand);
    --exponent;
  }
  settle_exponent(out, exponent);
  sf_round(out);
}

}  // namespace

void sf_add_sub(int operation, const SoftFloat& a, const SoftFloat& b, SoftFloat& out) {
  const Case which = add_sub_cases[a.kind][b.kind];
  if (which == Case::arith) {
    add_sub_arith(operation, a, b, out);
    return;
  }
  special_case(which, operation, a, b, out);
  sf_round(out);
}

void sf_multiply(const SoftFloat& a, const SoftFloat& b, SoftFloat& out) {
  const Case which = multiply_cases[a.kind][b.kind];
  if (which == Case::arith) {
    multiply_arith(a, b, out);
    return;
  }
  special_case(which, 0, a, b, out);
  sf_round(out);
}

void sf_divide(const SoftFloat& a, const SoftFloat& b, SoftFloat& out) {
  const Case which = divide_cases[a.kind][b.kind];
  if (which == Case::arith) {
    divide_arith(a, b, out);
    return;
  }
  special_case(which, 0, a, b, out);
  sf_round(out);
}
