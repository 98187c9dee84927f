// Software floating point: numbers and their arithmetic done entirely with
// integer operations on 16-bit words.
#pragma once

#include <cstdint>

enum SoftFloatKind : std::uint8_t {
  sf_kind_zero = 0,
  sf_kind_subnormal = 1,
  sf_kind_normal = 2,
  sf_kind_infinity = 3,
  sf_kind_nan = 4,
};

// Value of a subnormal or normal number: (-1)^sign x M x 2^(exponent - 64),
// where M is the unsigned 64-bit integer the four words read together, word 0
// most significant. A normal number has the top bit of M set. The exponent of
// a zero, an infinity or a NaN is only ever copied, never computed with.
struct SoftFloat {
  std::uint8_t kind;  // a SoftFloatKind
  std::uint8_t sign;  // 0 positive, 1 negative
  std::int16_t exponent;
  std::uint16_t significand[4];
};

inline constexpr int sf_words = 4;
// The smallest exponent rounding accepts (deliberately not -32768).
inline constexpr std::int16_t sf_min_exponent = -32767;
// Exponents above this make an infinity (see sf_round and the operations).
inline constexpr std::int16_t sf_max_exponent = 32767;

// The four operations. Operands are read only; `out` must be a record
// distinct from both operands and receives a complete result, which has
// passed through sf_round (its three guard bits are clear). Every pair of
// operands has a defined result; none of them fails. Every record's kind is
// one of the SoftFloatKind values.
void sf_from_int(std::int32_t value, SoftFloat& out);
// operation 0: a + b; 1: a - b.
void sf_add_sub(int operation, const SoftFloat& a, const SoftFloat& b, SoftFloat& out);
void sf_multiply(const SoftFloat& a, const SoftFloat& b, SoftFloat& out);
void sf_divide(const SoftFloat& a, const SoftFloat& b, SoftFloat& out);

// Building blocks of the operations.
void sf_set_zero(SoftFloat& n, std::uint8_t sign);
void sf_set_infinity(SoftFloat& n, std::uint8_t sign);
void sf_set_nan(SoftFloat& n);
bool sf_significand_is_zero(const std::uint16_t* significand);
// result = (x + y + carry) mod 65536; carry (0 or 1) becomes the carry out.
void sf_add_words(std::uint16_t& carry, std::uint16_t& result, std::uint16_t x,
                  std::uint16_t y);
// result = (x - y - borrow) mod 65536; borrow (0 or 1) becomes the borrow out.
void sf_sub_words(std::uint16_t& borrow, std::uint16_t& result, std::uint16_t x,
                  std::uint16_t y);
// M = 2M mod 2^64 with the carry (0 or 1) entering at bit 0; the carry
// becomes the bit shifted out of the top.
void sf_shift_left_one(std::uint16_t& carry, std::uint16_t* significand);
// M = M / 2 with the carry (0 or 1) entering at the top; the carry becomes the
// bit shifted out of bit 0.
void sf_shift_right_one(std::uint16_t& carry, std::uint16_t* significand);
// M shifted right `count` places, bit 0 set when any 1 bit was lost; a count
// above 63 leaves M = 1. Zeros are left alone; the exponent is not changed.
void sf_shift_right_sticky(SoftFloat& n, std::int32_t count);
// Shifts M left until its top bit is set, lowering the exponent once per
// shift. Requires M != 0. An exponent that would fall below the 16-bit range
// is settled as sf_round would settle it: M is shifted back right (sticky)
// to exponent sf_min_exponent, or the number becomes a zero when that takes
// more than 63 places.
void sf_normalise(SoftFloat& n);
// Raises an exponent below `minimum` to `minimum` by shifting M right
// (sticky); more than 63 places make n a zero of its sign. Prints a message
// on standard output, and carries on, when M is all zero.
void denormalize(SoftFloat& n, std::int16_t minimum);
// Subnormal and normal numbers only: denormalize to sf_min_exponent, then,
// unless that made a zero, clear the three guard bits (truncation). Other
// kinds are left as they are.
void sf_round(SoftFloat& n);
// Copies into `out` the record whose significand is larger (word 0 first);
// on a tie b when prefer_second is nonzero, else a.
void sf_pick_nan(const SoftFloat& a, const SoftFloat& b, SoftFloat& out,
                 int prefer_second);
