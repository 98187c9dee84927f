// Software floating point: documented cases, the word-level building blocks,
// and a randomised comparison with results worked out in 128-bit integers.
#include "workloads/integer/soft_float.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

namespace {

// The __extension__ marker keeps the compiler from warning about the non-standard 128-bit type in
// pedantic builds.
__extension__ typedef unsigned __int128 u128;

// A normalised significand has this bit set. The value is M / 2^64 * 2^exponent, so 1 is stored as
// M = 2^63 with exponent 1.
constexpr std::uint64_t top_bit = std::uint64_t{1} << 63;

// Word 0 is the most significant, so the joined value can be compared and shifted as one integer.
std::uint64_t significand_of(const SoftFloat& n) {
  return (std::uint64_t{n.significand[0]} << 48) |
         (std::uint64_t{n.significand[1]} << 32) |
         (std::uint64_t{n.significand[2]} << 16) | n.significand[3];
}

// The casts narrow without checking, so callers must bring the exponent into the 16-bit range
// first. Kinds are 0 zero, 1 subnormal, 2 normal, 3 infinity and 4 NaN.
SoftFloat record(int kind, int sign, std::int64_t exponent, std::uint64_t m) {
  SoftFloat n;
  n.kind = static_cast<std::uint8_t>(kind);
  n.sign = static_cast<std::uint8_t>(sign);
  n.exponent = static_cast<std::int16_t>(exponent);
  for (int i = 0; i < 4; ++i)
    n.significand[i] = static_cast<std::uint16_t>(m >> (48 - 16 * i));
  return n;
}

std::string show(const SoftFloat& n) {
  char text[80];
  std::snprintf(text, sizeof text, "{kind %d, sign %d, exp %d, M %016llx}", n.kind,
                n.sign, n.exponent, static_cast<unsigned long long>(significand_of(n)));
  return text;
}

// This compares representations, not values: two zeros with different exponents or signs count as
// different, which lets the tests pin down those fields too.
bool same(const SoftFloat& x, const SoftFloat& y) {
  return x.kind == y.kind && x.sign == y.sign && x.exponent == y.exponent &&
         significand_of(x) == significand_of(y);
}

SoftFloat num(std::int32_t value) {
  SoftFloat out;
  sf_from_int(value, out);
  return out;
}
SoftFloat add(const SoftFloat& a, const SoftFloat& b) {
  SoftFloat out;
  // The first argument selects the operation: 0 adds and 1 subtracts.
  sf_add_sub(0, a, b, out);
  return out;
}
SoftFloat sub(const SoftFloat& a, const SoftFloat& b) {
  SoftFloat out;
  sf_add_sub(1, a, b, out);
  return out;
}
SoftFloat mul(const SoftFloat& a, const SoftFloat& b) {
  SoftFloat out;
  sf_multiply(a, b, out);
  return out;
}
SoftFloat div(const SoftFloat& a, const SoftFloat& b) {
  SoftFloat out;
  sf_divide(a, b, out);
  return out;
}

const SoftFloat the_nan = {4, 1, 32767, {0x4000, 0, 0, 0}};
const SoftFloat plus_infinity = {3, 0, -32767, {0, 0, 0, 0}};
const SoftFloat minus_infinity = {3, 1, -32767, {0, 0, 0, 0}};
// NaNs told apart by sign and exponent when their significands tie.
const SoftFloat nan_a = {4, 0, 5, {0x4000, 0, 0, 0}};
const SoftFloat nan_b = {4, 1, 7, {0x4000, 0, 0, 0}};
const SoftFloat nan_larger = {4, 0, 9, {0x4000, 0, 0, 1}};

// 2^-75, made by division as the workload would make it (exponent -74).
SoftFloat tiny() {
  // The divisor 2^75 does not fit the 32-bit integer that num takes, so it is split into 2^30,
  // 2^30 and 2^15.
  return div(div(div(num(1), num(1 << 30)), num(1 << 30)), num(1 << 15));
}

struct Case {
  const char* what;
  std::function<SoftFloat()> compute;
  SoftFloat expected;
};

// Results are compared bit for bit. In the gradual underflow case the exponents add up to -32768
// and normalising the product takes one more, giving -32769. That is 2 below the limit, so the top
// bit moves down two places to 0x2000.
TEST(SoftFloat, KnownResultsOfTheOperations) {
  const Case cases[] = {
      {"from_int 0", [] { return num(0); }, {0, 0, 0, {0, 0, 0, 0}}},
      {"from_int 1", [] { return num(1); }, {2, 0, 1, {0x8000, 0, 0, 0}}},
      {"from_int -7", [] { return num(-7); }, {2, 1, 3, {0xE000, 0, 0, 0}}},
      {"from_int INT32_MIN",
       [] { return num(INT32_MIN); },
       {2, 1, 32, {0x8000, 0, 0, 0}}},
      {"from_int INT32_MAX",
       [] { return num(INT32_MAX); },
       {2, 0, 31, {0xFFFF, 0xFFFE, 0, 0}}},
      // 128 divide steps; the guard bits cleared leave ...1000.
      {"1 / 3",
       [] { return div(num(1), num(3)); },
       {2, 0, -1, {0xAAAA, 0xAAAA, 0xAAAA, 0xAAA8}}},
      {"3 / 1", [] { return div(num(3), num(1)); }, {2, 0, 2, {0xC000, 0, 0, 0}}},
      // Products are truncated, not rounded to nearest.
      {"(1 / 3) * 3",
       [] { return mul(div(num(1), num(3)), num(3)); },
       {2, 0, 0, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFF8}}},
      {"3 - 3 keeps its exponent",
       [] { return sub(num(3), num(3)); },
       {0, 0, 2, {0, 0, 0, 0}}},
      {"10 / 0", [] { return div(num(10), num(0)); }, plus_infinity},
      {"-10 / 0", [] { return div(num(-10), num(0)); }, minus_infinity},
      {"0 / 0", [] { return div(num(0), num(0)); }, the_nan},
      {"inf + inf", [] { return add(plus_infinity, plus_infinity); }, the_nan},
      {"inf - inf", [] { return sub(plus_infinity, plus_infinity); }, the_nan},
      {"inf + -inf", [] { return add(plus_infinity, minus_infinity); }, the_nan},
      {"inf * 0", [] { return mul(plus_infinity, num(0)); }, the_nan},
      {"inf * -2", [] { return mul(plus_infinity, num(-2)); }, minus_infinity},
      {"NaN + NaN, tie", [] { return add(nan_a, nan_b); }, nan_b},
      {"NaN * NaN, tie", [] { return mul(nan_a, nan_b); }, nan_a},
      {"NaN / NaN, tie", [] { return div(nan_a, nan_b); }, nan_a},
      {"NaN + NaN, larger second", [] { return add(nan_a, nan_larger); }, nan_larger},
      {"NaN * NaN, larger first", [] { return mul(nan_larger, nan_b); }, nan_larger},
      {"NaN / NaN, larger second", [] { return div(nan_b, nan_larger); }, nan_larger},
      // Exponent gap 75: the smaller operand is a lone sticky bit.
      {"1 + 2^-75", [] { return add(num(1), tiny()); }, {2, 0, 1, {0x8000, 0, 0, 0}}},
      {"2^-75 + 1", [] { return add(tiny(), num(1)); }, {2, 0, 1, {0x8000, 0, 0, 0}}},
      {"1 - 2^-75 borrows through the sticky bit",
       [] { return sub(num(1), tiny()); },
       {2, 0, 0, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFF8}}},
      // The larger magnitude has the smaller exponent and nothing borrows:
      // the sign still follows the true result, +1.
      {"2 - unnormalised subnormal 1",
       [] { return sub(num(2), record(1, 0, 64, 1)); },
       {1, 0, 1, {0x8000, 0, 0, 0}}},
      {"-2 + unnormalised subnormal 1",
       [] { return add(num(-2), record(1, 0, 64, 1)); },
       {1, 1, 1, {0x8000, 0, 0, 0}}},

      // Exponents that leave the 16-bit range: overflow gives the infinity of
      // the result's sign, underflow is gradual down to sf_min_exponent and
      // then a signed zero.
      {"product overflows",
       [] { return mul(record(2, 1, 20000, top_bit), record(2, 0, 20000, top_bit)); },
       minus_infinity},
      {"sum carries past the largest exponent",
       [] {
         // Adding the two significands carries out of bit 63, so the exponent would have to become
         // 32768, one more than 16 bits can hold.
         return add(record(2, 0, 32767, ~std::uint64_t{7}), record(2, 0, 32767, top_bit));
       },
       plus_infinity},
      {"quotient overflows",
       [] { return div(record(2, 0, 32767, top_bit), record(2, 1, -32767, top_bit)); },
       minus_infinity},
      {"product underflows gradually",
       [] { return mul(record(2, 0, -16384, top_bit), record(2, 0, -16384, top_bit)); },
       {2, 0, -32767, {0x2000, 0, 0, 0}}},
      {"product underflows to zero",
       [] { return mul(record(2, 1, -20000, top_bit), record(2, 0, -20000, top_bit)); },
       {0, 1, -32767, {0, 0, 0, 0}}},
      {"quotient underflows gradually",
       [] { return div(record(2, 0, -32767, top_bit), record(2, 0, 10, top_bit)); },
       {2, 0, -32767, {0x0040, 0, 0, 0}}},
      {"normalising a difference passes below the range",
       [] {
         // The difference is 8, which needs 60 left shifts to normalise. That would put the
         // exponent at -32827, so the result is shifted back 60 places and ends as 8 at -32767.
         return sub(record(2, 0, -32767, top_bit | 8), record(2, 0, -32767, top_bit));
       },
       {2, 0, -32767, {0, 0, 0, 8}}},
      {"exponent -32768 is raised by rounding",
       [] { return add(num(0), record(2, 0, -32768, top_bit | 0xF)); },
       {2, 0, -32767, {0x4000, 0, 0, 0}}},

      // A subnormal or normal record with an all-zero significand makes a
      // zero product with the product's sign.
      {"zero significand times 3",
       [] { return mul(record(1, 1, 5, 0), num(3)); },
       {0, 1, -32767, {0, 0, 0, 0}}},
      {"-3 times zero significand",
       [] { return mul(num(-3), record(2, 0, 9, 0)); },
       {0, 1, -32767, {0, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    const SoftFloat got = c.compute();
    EXPECT_TRUE(same(got, c.expected))
        << c.what << ": got " << show(got) << ", expected " << show(c.expected);
  }
}

TEST(SoftFloat, ZeroSignificandIsReportedAndTheComputationGoesOn) {
  // The capture surrounds just the addition, so its output must be exactly this one message. The
  // operand with the zero significand must still come through unchanged.
  testing::internal::CaptureStdout();
  const SoftFloat got = add(record(1, 0, 3, 0), num(0));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error:  zero significand in denormalize\n");
  EXPECT_TRUE(same(got, record(1, 0, 3, 0))) << show(got);
}

TEST(SoftFloatWords, CarriesBorrowsAndShiftedBitsCrossWordEdges) {
  // Both tables use this layout; for the differences the two carry fields hold the borrow in and
  // the borrow out.
  struct WordCase {
    std::uint16_t carry_in, x, y, result, carry_out;
  };
  const WordCase sums[] = {{0, 0xFFFF, 1, 0, 1},
                           {1, 0xFFFF, 0, 0, 1},
                           {1, 0xFFFF, 0xFFFF, 0xFFFF, 1},
                           {1, 0x1234, 0x0001, 0x1236, 0}};
  for (const WordCase& c : sums) {
    std::uint16_t carry = c.carry_in;
    std::uint16_t result = 0;
    // The carry is read and then overwritten by the call, so each case works on a fresh copy. For
    // 1 + 0xFFFF + 0xFFFF the total is 0x1FFFF, leaving 0xFFFF and a carry of 1.
    sf_add_words(carry, result, c.x, c.y);
    EXPECT_EQ(result, c.result) << c.x << " + " << c.y;
    EXPECT_EQ(carry, c.carry_out) << c.x << " + " << c.y;
  }
  const WordCase differences[] = {{0, 0, 1, 0xFFFF, 1},
                                  {1, 5, 5, 0xFFFF, 1},
                                  {1, 6, 5, 0, 0},
                                  {0, 0x8000, 0x7FFF, 1, 0}};
  for (const WordCase& c : differences) {
    std::uint16_t borrow = c.carry_in;
    std::uint16_t result = 0;
    sf_sub_words(borrow, result, c.x, c.y);
    EXPECT_EQ(result, c.result) << c.x << " - " << c.y;
    EXPECT_EQ(borrow, c.carry_out) << c.x << " - " << c.y;
  }

  // Word 3 is shifted first in effect: the incoming carry lands in its bit 0 and its top bit moves
  // to word 2. The top bit of word 0 leaves as the new carry.
  std::uint16_t words[4] = {0x8000, 0, 0, 0x8000};
  std::uint16_t carry = 1;
  sf_shift_left_one(carry, words);
  EXPECT_EQ(carry, 1);
  const std::uint16_t left[4] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(words[i], left[i]) << i;

  // The mirror case: the incoming carry enters at the top of word 0, the bit word 0 loses becomes
  // the top of word 1, and the low bit of word 3 leaves as the carry.
  std::uint16_t more[4] = {1, 0, 0, 1};
  carry = 1;
  sf_shift_right_one(carry, more);
  EXPECT_EQ(carry, 1);
  const std::uint16_t right[4] = {0x8000, 0x8000, 0, 0};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(more[i], right[i]) << i;
}

TEST(SoftFloatWords, StickyShiftKeepsAnyLostBitInBitZero) {
  struct StickyCase {
    std::uint64_t m;
    std::int32_t count;
    std::uint64_t expected;
  };
  // Compare 0x30 and 0x28 shifted by 4. The first loses nothing and gives 3; the second gives 2
  // but loses a 1 bit, which sets bit 0 and makes it 3 as well.
  const StickyCase cases[] = {
      {top_bit | 1, 0, top_bit | 1},
      {top_bit | 1, 1, (top_bit >> 1) | 1},
      {0xF, 4, 1},
      {0x10, 4, 1},
      {0x30, 4, 3},
      {0x28, 4, 3},
      {~std::uint64_t{0}, 63, 1},
      {top_bit, 63, 1},
      {0, 64, 1},  // beyond 63 places M is 1, whatever it was
      {top_bit, 1000, 1},
  };
  for (const StickyCase& c : cases) {
    SoftFloat n = record(2, 0, 7, c.m);
    sf_shift_right_sticky(n, c.count);
    EXPECT_EQ(significand_of(n), c.expected)
        << std::hex << c.m << " >> " << std::dec << c.count;
    // The shift must not touch the exponent; adjusting it is left to the caller.
    EXPECT_EQ(n.exponent, 7);
  }
  // A record of kind zero stays zero even beyond 63 places, unlike a normal record whose
  // significand happens to be 0.
  SoftFloat zero = record(0, 0, 7, 0);
  sf_shift_right_sticky(zero, 100);
  EXPECT_EQ(significand_of(zero), 0u);
}

// ---------------------------------------------------------------------------
// The oracle: every result worked out with native 64- and 128-bit integers.
//
// The rules it encodes: a finite result is the exact result of the integer
// arithmetic below, truncated toward zero to 61 significant bits; where it
// leaves the exponent range it becomes an infinity (too large) or is shifted
// up to exponent -32767, becoming a zero beyond 63 places. Deliberate
// departures from plain truncation of the exact value:
// - addition and subtraction align the smaller-exponent operand with a
//   sticky bit (any lost 1 bit sets bit 0; beyond 63 places it is just 1),
//   and that bit counts when a difference is later normalised;
// - results with a subnormal operand keep the kinds the case rules give, and
//   a difference of two subnormals is not normalised;
// - the divide keeps no sticky bit (its quotient is simply truncated).

int bit_length(u128 v) {
  // The standard zero count works on 64 bits, so the halves are examined separately. 2^64 has a
  // high half of 1 and gives 128 - 63 = 65; zero gives 0, because the count for a zero word is 64.
  const auto high = static_cast<std::uint64_t>(v >> 64);
  if (high != 0) return 128 - std::countl_zero(high);
  return 64 - std::countl_zero(static_cast<std::uint64_t>(v));
}

bool finite_nonzero(const SoftFloat& n) { return n.kind == 1 || n.kind == 2; }

// Brings a finite result into range and clears the three guard bits. The mask comes after the
// underflow shift, so bits moved into the guard positions are dropped too. With exponent -32828
// the shortfall is 61, a top bit becomes 4 and the mask leaves 0, yet the kind is kept. Shortfalls
// above 63 return early because a 64-bit shift by 64 or more is undefined.
SoftFloat finish(int kind, int sign, std::int64_t exponent, std::uint64_t m) {
  if (exponent > 32767) return record(3, sign, -32767, 0);
  if (exponent < -32767) {
    const std::int64_t shortfall = -32767 - exponent;
    if (shortfall > 63) return record(0, sign, -32767, 0);
    m >>= shortfall;
    exponent = -32767;
  }
  return record(kind, sign, exponent, m & ~std::uint64_t{7});
}

SoftFloat rounded_copy(const SoftFloat& n, int sign) {
  // Zeros, infinities and NaNs take just the new sign; their exponent and significand bypass the
  // range check and the mask.
  if (!finite_nonzero(n)) return record(n.kind, sign, n.exponent, significand_of(n));
  return finish(n.kind, sign, n.exponent, significand_of(n));
}

SoftFloat larger_nan(const SoftFloat& a, const SoftFloat& b, bool prefer_b) {
  const std::uint64_t ma = significand_of(a);
  const std::uint64_t mb = significand_of(b);
  // On a tie the choice depends on the operation: addition and subtraction take the second
  // operand, multiplication and division the first.
  if (ma == mb) return prefer_b ? b : a;
  return ma > mb ? a : b;
}

std::uint64_t aligned(std::uint64_t m, std::int64_t places) {
  // Both early returns matter: with 0 places nothing can be lost, and beyond 63 the shifts below
  // would be undefined. For m = 0x28 and 4 places the lost part is 8, so 2 becomes 3.
  if (places == 0) return m;
  if (places > 63) return 1;
  const bool lost = (m & ((std::uint64_t{1} << places) - 1)) != 0;
  return (m >> places) | (lost ? 1 : 0);
}

SoftFloat expected_add_sub(int op, const SoftFloat& a, const SoftFloat& b) {
  const int b_sign = b.sign ^ op;  // the sign b contributes with
  // The order of these cases matters: a NaN wins over an infinity, and an infinity over a zero.
  if (a.kind == 4 || b.kind == 4) {
    if (a.kind == 4 && b.kind == 4) return larger_nan(a, b, true);
    return b.kind == 4 ? b : a;
  }
  // Two infinities give the NaN whatever their signs, so inf + inf is not an infinity here.
  if (a.kind == 3) return b.kind == 3 ? the_nan : a;
  if (b.kind == 3) return rounded_copy(b, b_sign);
  if (a.kind == 0) {
    if (b.kind != 0) return rounded_copy(b, b_sign);
    // Two zeros keep their sign only when both contribute the same one; otherwise the result is
    // positive. The exponent comes from the first operand.
    return record(0, a.sign == b_sign ? a.sign : 0, a.exponent, 0);
  }
  if (b.kind == 0) return rounded_copy(a, a.sign);

  const std::int64_t gap = std::int64_t{a.exponent} - b.exponent;
  std::uint64_t x = significand_of(a);
  std::uint64_t y = significand_of(b);
  std::int64_t exponent = a.exponent;
  int kind = a.kind;
  // The operand with the larger exponent stays as it is and supplies the result's exponent and
  // kind. With equal exponents the result counts as subnormal if either operand is.
  if (gap >= 0) {
    y = aligned(y, gap);
    if (gap == 0) kind = (a.kind == 1 || b.kind == 1) ? 1 : 2;
  } else {
    x = aligned(x, -gap);
    exponent = b.exponent;
    kind = b.kind;
  }
  if (a.sign == b_sign) {
    const u128 sum = u128{x} + y;
    // The 128-bit sum keeps the carry at bit 64. For 1 + 1 the sum is 2^64, which halves to 2^63
    // while the exponent rises from 1 to 2, giving 2.
    if ((sum >> 64) != 0)
      return finish(2, a.sign, exponent + 1, static_cast<std::uint64_t>(sum >> 1));
    // A sum that reaches bit 63 becomes normal, even when both operands were subnormal.
    return finish((sum >> 63) != 0 ? 2 : kind, a.sign, exponent,
                  static_cast<std::uint64_t>(sum));
  }
  if (x == y) return record(0, 0, exponent, 0);
  // The sign follows the aligned magnitudes, not the exponents, since an unnormalised operand may
  // have the larger exponent and still be the smaller number.
  const int sign = x > y ? a.sign : b_sign;
  std::uint64_t m = x > y ? x - y : y - x;
  // The equal case has already returned, so m is not 0 and the shift stays below 64. For 1 - 2^-75
  // the sticky bit leaves 2^63 - 1, which moves up one place to exponent 0; masking then gives the
  // low word 0xFFF8.
  if (a.kind == 2 || b.kind == 2) {
    const int shift = std::countl_zero(m);
    m <<= shift;
    exponent -= shift;
  }
  return finish(kind, sign, exponent, m);
}

SoftFloat expected_multiply(const SoftFloat& a, const SoftFloat& b) {
  const int sign = a.sign ^ b.sign;
  if (a.kind == 4 || b.kind == 4) {
    if (a.kind == 4 && b.kind == 4) return larger_nan(a, b, false);
    return b.kind == 4 ? b : a;
  }
  // Infinity times zero must be caught before the next two lines, which would return the infinity
  // or the zero itself.
  if ((a.kind == 3 && b.kind == 0) || (a.kind == 0 && b.kind == 3)) return the_nan;
  if (a.kind == 0 || a.kind == 3) return rounded_copy(a, sign);
  if (b.kind == 0 || b.kind == 3) return rounded_copy(b, sign);

  const u128 product = u128{significand_of(a)} * significand_of(b);
  if (product == 0) return record(0, sign, -32767, 0);
  // The product's highest set bit is moved to bit 127 and the upper half is kept. For 1 * 1 the
  // product 2^126 has length 127, so it moves one place and the exponent is 1 + 1 - 1 = 1.
  const int length = bit_length(product);
  const auto top = static_cast<std::uint64_t>((product << (128 - length)) >> 64);
  const int kind = (a.kind == 1 || b.kind == 1) ? 1 : 2;
  return finish(kind, sign, std::int64_t{a.exponent} + b.exponent - (128 - length), top);
}

SoftFloat expected_divide(const SoftFloat& a, const SoftFloat& b) {
  const int sign = a.sign ^ b.sign;
  if (a.kind == 4 || b.kind == 4) {
    if (a.kind == 4 && b.kind == 4) return larger_nan(a, b, false);
    return b.kind == 4 ? b : a;
  }
  if ((a.kind == 0 && b.kind == 0) || (a.kind == 3 && b.kind == 3)) return the_nan;
  if (a.kind == 3) return record(3, sign, -32767, 0);
  if (b.kind == 3) return record(0, sign, -32767, 0);
  const std::uint64_t ma = significand_of(a);
  const std::uint64_t mb = significand_of(b);
  // A finite operand with an all-zero significand is treated like a zero here, so zero divided by
  // it gives the NaN.
  if (a.kind == 0) return mb == 0 ? the_nan : record(0, sign, -32767, 0);
  if (b.kind == 0) return ma == 0 ? the_nan : record(3, sign, -32767, 0);
  // From here both operands are subnormal or normal. If one significand is 0, the result is
  // positive whatever the signs of the operands.
  if (ma == 0) return mb == 0 ? the_nan : record(0, 0, -32767, 0);
  if (mb == 0) return record(3, 0, -32767, 0);

  // The quotient is ready after the fewest steps that give it a top bit:
  // the smallest j with ma * 2^j >= mb * 2^63; it is then ma * 2^j / mb.
  int shift = std::bit_width(mb) - std::bit_width(ma);
  // The bit widths fix the shift to within one place, and this comparison settles the last step.
  // It shifts whichever side keeps the count non-negative.
  const bool reaches =
      shift >= 0 ? (u128{ma} << shift) >= mb : ma >= (u128{mb} << -shift);
  if (!reaches) ++shift;
  // For 1 / 3 the significands are 2^63 and 3 * 2^62, so one extra step is needed and j is 64. The
  // quotient is 0xAAAAAAAAAAAAAAAA and its exponent 1 - 2 + 64 - 64 = -1.
  const int j = 63 + shift;
  const u128 quotient = (u128{ma} << j) / mb;
  // This checks the oracle itself: a quotient without exactly 64 bits would lose its top or be
  // wrongly scaled in the cast below.
  EXPECT_TRUE(quotient >> 63 == 1) << "oracle quotient out of range";
  return finish(a.kind, sign, std::int64_t{a.exponent} - b.exponent + 64 - j,
                static_cast<std::uint64_t>(quotient));
}

// For operands as the workload makes them (normal, guard bits clear) the
// sticky bit never shows: a sum or difference is its exact value truncated.
SoftFloat truncated_exact_sum(int op, const SoftFloat& a, const SoftFloat& b) {
  // The operands are ordered by exponent alone. With equal exponents the one called small may have
  // the larger significand, so the subtraction below still compares the magnitudes.
  const bool a_larger = a.exponent >= b.exponent;
  const SoftFloat& big = a_larger ? a : b;
  const SoftFloat& small = a_larger ? b : a;
  const int big_sign = a_larger ? a.sign : b.sign ^ op;
  const int small_sign = a_larger ? b.sign ^ op : a.sign;
  const int gap = big.exponent - small.exponent;
  // Both magnitudes scaled by 2^(127 - big exponent): exact for gaps to 63.
  const u128 x = u128{significand_of(big)} << 63;
  // The gap must lie between 0 and 63 or the shift count would be negative. Both terms stay below
  // 2^127, so their sum cannot overflow.
  const u128 y = u128{significand_of(small)} << (63 - gap);
  u128 magnitude = x + y;
  int sign = big_sign;
  if (big_sign != small_sign) {
    magnitude = x >= y ? x - y : y - x;
    sign = x >= y ? big_sign : small_sign;
  }
  if (magnitude == 0) return record(0, 0, big.exponent, 0);
  const int length = bit_length(magnitude);
  const auto top = static_cast<std::uint64_t>((magnitude << (128 - length)) >> 64);
  // For 1 + 1 the sum is 2^127 with length 128, so the exponent becomes 1 - 127 + 128 = 2. The
  // exponent is not range-checked here, so callers must stay away from both ends.
  return record(2, sign, big.exponent - 127 + length, top & ~std::uint64_t{7});
}

// The fixed seed makes each run test the same operands. All draws share one generator, so adding
// or reordering a draw changes the operands that follow.
struct OperandMaker {
  std::mt19937_64 rng{0x5EED5EEDu};

  std::uint64_t below(std::uint64_t n) { return rng() % n; }

  SoftFloat finite(int kind, std::int64_t exponent) {
    // Normals usually have the top bit set, and about half have clear guard bits. Three in four
    // subnormals are shifted down by 1 to 63 places, which spreads their leading bit over the
    // whole word.
    std::uint64_t m = rng();
    if (kind == 2) {
      m |= top_bit;
      if (below(2) == 0) m &= ~std::uint64_t{7};  // as the operations leave it
      if (below(20) == 0) m >>= 1 + below(8);  // a normal left unnormalised by rounding
    } else if (below(4) != 0) {
      m >>= 1 + below(63);
    }
    // A zero significand would make the addition print its message, and that case has a test of
    // its own.
    if (m == 0) m = 1;
    return record(kind, static_cast<int>(below(2)), exponent, m);
  }

  SoftFloat any(std::int64_t exponent) {
    const std::uint64_t pick = below(100);
    const int sign = static_cast<int>(below(2));
    if (pick < 45) return finite(2, exponent);
    if (pick < 70) return finite(1, exponent);
    if (pick < 80) return record(0, sign, exponent, 0);
    if (pick < 90) return record(3, sign, exponent, 0);
    // Half of the NaNs share one significand, so that pairs often tie and exercise the choice
    // between equal NaNs.
    return record(4, sign, exponent, below(2) == 0 ? 0x4000000000000000u : rng());
  }

  std::int64_t first_exponent() {
    if (below(8) == 0) {  // near either end of the range
      const std::int64_t inward = static_cast<std::int64_t>(below(150));
      return below(2) == 0 ? 32767 - inward : -32768 + inward;
    }
    return static_cast<std::int64_t>(below(401)) - 200;
  }

  std::int64_t gap() {
    // The gaps are 0 to 3, 0 to 70 or 60 to 130, in shares of 40, 40 and 20 percent. They favour
    // cancellation while also crossing the 63-place limit of the alignment.
    const std::uint64_t pick = below(10);
    if (pick < 4) return static_cast<std::int64_t>(below(4));
    if (pick < 8) return static_cast<std::int64_t>(below(71));
    return 60 + static_cast<std::int64_t>(below(71));
  }
};

TEST(SoftFloatOracle, RandomPairsMatchResultsWorkedOutInWideIntegers) {
  OperandMaker make;
  int failures = 0;
  const auto check = [&](const char* what, const SoftFloat& a, const SoftFloat& b,
                         const SoftFloat& got, const SoftFloat& expected) {
    if (same(got, expected)) return;
    ADD_FAILURE() << what << " of " << show(a) << " and " << show(b) << ": got "
                  << show(got) << ", expected " << show(expected);
    ++failures;
  };
  // The loop ends once ten failures are counted, so one broken rule does not flood the log with
  // thousands of reports.
  for (int pair = 0; pair < 40000 && failures < 10; ++pair) {
    const std::int64_t e1 = make.first_exponent();
    std::int64_t e2 = make.below(2) == 0 ? e1 + make.gap() : e1 - make.gap();
    // Now and then a second exponent near 0, so that products and quotients
    // of a first operand near either end land just outside the range.
    if (make.below(10) == 0) e2 = static_cast<std::int64_t>(make.below(129)) - 64;
    // The gap can carry the second exponent past 16 bits, for instance to 32767 + 130, and the
    // cast in record would wrap it to the other end of the range.
    e2 = std::clamp<std::int64_t>(e2, -32768, 32767);
    SoftFloat a;
    SoftFloat b;
    if (make.below(4) == 0) {  // any kinds
      a = make.any(e1);
      b = make.any(e2);
    } else {
      a = make.finite(make.below(3) == 0 ? 1 : 2, e1);
      b = make.finite(make.below(3) == 0 ? 1 : 2, e2);
      if (make.below(8) == 0) {  // near-cancelling magnitudes
        // The significand lands within 64 of the first one, wrapping at 2^64. With an equal
        // exponent or one less, this produces differences with long runs of leading zeros.
        const std::uint64_t close = significand_of(a) + make.below(129) - 64;
        b = record(b.kind, b.sign, make.below(2) == 0 ? e1 : e1 - 1,
                   close == 0 ? 1 : close);
      }
    }

    check("sum", a, b, add(a, b), expected_add_sub(0, a, b));
    check("difference", a, b, sub(a, b), expected_add_sub(1, a, b));
    check("product", a, b, mul(a, b), expected_multiply(a, b));
    check("quotient", a, b, div(a, b), expected_divide(a, b));

    // These conditions are what truncated_exact_sum needs: normalised operands with clear guard
    // bits, a gap of at most 63 and exponents far from the limits. The gap uses b.exponent because
    // the near-cancelling branch may have replaced e2.
    const bool workload_like =
        a.kind == 2 && b.kind == 2 && significand_of(a) >= top_bit &&
        significand_of(b) >= top_bit && (significand_of(a) & 7) == 0 &&
        (significand_of(b) & 7) == 0 && std::abs(e1) < 30000 &&
        std::abs(e1 - b.exponent) <= 63;
    if (workload_like) {
      check("exact sum", a, b, add(a, b), truncated_exact_sum(0, a, b));
      check("exact difference", a, b, sub(a, b), truncated_exact_sum(1, a, b));
    }
  }
}

}  // namespace
