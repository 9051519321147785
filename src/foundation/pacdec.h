// Packed-decimal arithmetic in place on the caller's bytes.
//
// A field of n bytes (1 <= n <= kPdMaxLen) holds 2n-1 decimal digits, most
// significant first, two per byte; the last byte holds the least significant
// digit in its high nibble and the sign in its low nibble. The sign nibbles
// are the session's: the low nibble of com_pd_one[7] is positive and the low
// nibble of com_pd_minus_one[7] negative (com_fill sets them from
// KIVO_PD_SIGNS, 12 and 13 by default). A field carries no scale.
//
// What every operation keeps:
// - A value is negative exactly when its sign nibble is the negative nibble;
//   any other nibble reads as positive. Every result is written with one of
//   the two session nibbles.
// - Results go into the first argument; operations that can fail return 1,
//   or 0 on overflow (or division by zero). On overflow the field holds the
//   low-order digits of the true result with its sign, except pd_set (field
//   untouched), a left shift and pd_div (field untouched).
// - A negative zero is only produced where noted (adding two negative zeros,
//   an overflow whose low digits are zero); pd_set, right shifts and
//   subtractions whose magnitudes cancel give the positive zero.
// - No operation allocates, reports or logs. The second operand may be the
//   same bytes as the first.
#pragma once

#include <cstdint>

#include "foundation/internal/pacdec_fast.h"

// Longest field the kernel accepts; fields of up to 16 bytes (31 digits) take
// the fast path. An operation given a length outside 1..kPdMaxLen returns 0
// and leaves its fields alone.
inline constexpr int kPdMaxLen = 256;
// A field length the kernel accepts (1..kPdMaxLen); the conversions around
// the kernel refuse other lengths the same way.
inline constexpr bool pd_length_ok(int n) { return n >= 1 && n <= kPdMaxLen; }
// The length of the fast form and of the common area's packed constants.
inline constexpr int kPdFastLen = 8;

// Two fields of 8 bytes or two of 16 are computed inline (pacdec_fast.h);
// other lengths by these.
int pd_addsub_any(uint8_t* a, int alen, const uint8_t* b, int blen, bool subtract);
int32_t pd_cmp_any(const uint8_t* a, int alen, const uint8_t* b, int blen);

inline int pd_addsub(uint8_t* a, int alen, const uint8_t* b, int blen, bool subtract) {
  if (alen == blen) {
    if (alen == 8) return pd_fast::addsub8(a, b, subtract);
    if (alen == 16) return subtract ? pd_fast::addsub16<true>(a, b) : pd_fast::addsub16<false>(a, b);
  }
  return pd_addsub_any(a, alen, b, blen, subtract);
}

// a := a + b and a := a - b; the lengths may differ.
inline int pd_add(uint8_t* a, int alen, const uint8_t* b, int blen) { return pd_addsub(a, alen, b, blen, false); }
inline int pd_sub(uint8_t* a, int alen, const uint8_t* b, int blen) { return pd_addsub(a, alen, b, blen, true); }
// The same for two fields of one length.
inline int pd_fix_add(uint8_t* a, const uint8_t* b, int len) { return pd_addsub(a, len, b, len, false); }
inline int pd_fix_sub(uint8_t* a, const uint8_t* b, int len) { return pd_addsub(a, len, b, len, true); }
// The same for two 8-byte fields.
inline int pd_fast_add(uint8_t* a, const uint8_t* b) { return pd_fast::addsub8(a, b, false); }
inline int pd_fast_sub(uint8_t* a, const uint8_t* b) { return pd_fast::addsub8(a, b, true); }

// -1, 0 or 1 as a is below, equal to or above b. A negative zero compares
// below a positive zero.
inline int32_t pd_cmp(const uint8_t* a, int alen, const uint8_t* b, int blen) {
  if (alen == blen) {
    if (alen == 8) return pd_fast::cmp8(a, b);
    if (alen == 16) return pd_fast::cmp16(a, b);
  }
  return pd_cmp_any(a, alen, b, blen);
}
inline int32_t pd_fast_cmp(const uint8_t* a, const uint8_t* b) { return pd_fast::cmp8(a, b); }

// a := b across lengths; 0 when b has a non-zero digit a cannot hold (a is
// then unchanged). A negative zero in b gives a positive zero.
int pd_set(uint8_t* a, int alen, const uint8_t* b, int blen);
// Copies the 8 bytes of b to a (they may overlap).
void pd_fast_set(uint8_t* a, const uint8_t* b);

// a := a * b; a zero operand gives a positive zero.
int pd_mul(uint8_t* a, int alen, const uint8_t* b, int blen);

// a := a / b. With r null the quotient is rounded: a positive quotient half
// up, a negative one towards zero. With r given the quotient is truncated
// and r := the remainder, which takes the sign of the dividend (a zero
// remainder or quotient is positive). 0 on division by zero (nothing
// changed), when the quotient does not fit a (a unchanged) or when the
// remainder does not fit r (a holds the quotient, r unchanged).
int pd_div(uint8_t* a, uint8_t alen, const uint8_t* b, uint8_t blen, uint8_t* r, uint8_t rlen);

// a := a * 10^n for n > 0 (0 when a digit would be lost; a is then
// unchanged); a := a / 10^-n for n < 0, rounded half up on the magnitude;
// n = 0 does nothing. A right shift always returns 1.
int pd_shft(uint8_t* a, int len, int32_t n);
// pd_shft, except that a right shift truncates.
int pd_shftn(uint8_t* a, int len, int32_t n);

// The value of a field of up to 8 bytes (15 digits) as a binary integer:
// false when len is outside 1..8 or a digit nibble holds no decimal digit.
inline bool pd_to_i64(const uint8_t* a, int len, int64_t* v) { return len >= 1 && len <= 8 && pd_fast::to_i64(a, len, v); }
// a := v for a field of up to 8 bytes, as pd_of_int.
bool pd_of_i64(uint8_t* a, int len, int64_t v);
// The value of a field of up to 16 bytes (31 digits) as a binary integer:
// false when len is outside 1..16 or a digit nibble holds no decimal digit
// (such a field has no value of its own; callers take their packed path).
bool pd_to_int(const uint8_t* a, int len, __int128* v);
// a := v for a field of up to 16 bytes, in the session's sign nibbles (zero
// positive); false, a unchanged, when v has more digits than the field holds
// or len is outside 1..16.
bool pd_of_int(uint8_t* a, int len, __int128 v);

// The value as a signed 32-bit integer: its low 32 bits, with no range check.
int32_t pd_cvb(const uint8_t* a, int len);
// a := v; 1 when all digits of v fit, else 0 (a holds the low-order digits).
int pd_cvp(uint8_t* a, int len, int32_t v);
