// The forms of the packed-decimal kernel for two fields of 8 bytes or two
// of 16 (the fast form and the usual width of totals), inline so that a
// caller's loop pays no call for them; pacdec.h's entry points take them
// and send other lengths out of line. The field format and the rules every
// operation keeps are pacdec.h's.
#pragma once
#include <cstdint>
#include <cstring>
#include <utility>
#if defined(__x86_64__)
#include <x86intrin.h>
#endif

#include "foundation/coding.h"
#include "foundation/internal/com.h"

#define PD_INLINE inline __attribute__((always_inline))

namespace pd_fast {

using u128 = unsigned __int128;

struct Signs {
  uint8_t pos;
  uint8_t neg;
};

// Read from the common area itself rather than through `com` (the same
// object): one load less on every call.
PD_INLINE Signs session_signs() {
  return {uint8_t(com_area.com_pd_one[7] & 0x0F), uint8_t(com_area.com_pd_minus_one[7] & 0x0F)};
}

// ---------------------------------------------------------------------------
// Two fields of 8 bytes, or two of 16: the fast form and the usual width of
// totals. Each field is loaded big-endian as it stands with its sign nibble
// cleared, so its digits keep their places one nibble up: nothing is
// shifted on the way in or out, and a carry out of the top digit is the
// carry out of the word. A 16-byte field is two 64-bit halves (hi holds
// digits 15..30, lo digits 0..14 above the sign nibble); each half corrects
// its own digits and only a carry or borrow passes between them.

// The cleared sign nibble takes a 6 too, and gives it back: nothing
// carries out of it.
constexpr uint64_t kSixes64 = 0x6666666666666666ull;     // 6 in each nibble
constexpr uint64_t kCarries64 = 0x1111111111111110ull;   // bit 4(i+1): carry out of nibble i, i < 15
constexpr uint64_t kTopSix = 0x6000000000000000ull;      // 6 in nibble 15, whose carry leaves the word

// 6 in each nibble i (i < 15) whose bit 4(i+1) is set in `marks` (the
// nibbles that did not carry, or that borrowed): 3 times bit 4i+1.
PD_INLINE uint64_t sixes_back(uint64_t marks) { return (marks >> 3) * 3; }

PD_INLINE uint64_t pick(bool c, uint64_t x, uint64_t y) { return c ? x : y; }

// a := a + b for two 8-byte fields (b's sign flipped when `subtract`).
PD_INLINE int addsub8(uint8_t* a, const uint8_t* b, bool subtract) {
  Signs s = session_signs();
  uint64_t x = get_be64(a), y = get_be64(b);
  bool xneg = (x & 0x0F) == s.neg, yneg = ((y & 0x0F) == s.neg) != subtract;
  x &= ~uint64_t(0x0F);
  y &= ~uint64_t(0x0F);
  uint64_t r;
  bool neg;
  int ok = 1;
  if (xneg == yneg) {
    uint64_t t1 = x + kSixes64, t2;
    bool c = __builtin_add_overflow(t1, y, &t2);  // out of the top digit: overflow
    r = t2 - sixes_back(~(t1 ^ y ^ t2) & kCarries64) - (kTopSix & (uint64_t(c) - 1));
    neg = xneg;
    ok = !c;
  } else {
    bool ge = x >= y;
    uint64_t big = pick(ge, x, y), small = pick(ge, y, x);
    uint64_t t = big - small;
    r = t - sixes_back((big ^ small ^ t) & kCarries64);
    neg = pick(ge, xneg, yneg) && r != 0;
  }
  put_be64(a, r | pick(neg, s.neg, s.pos));
  return ok;
}

// Binary add and subtract with a carry or borrow in and out (adc and sbb
// on x86-64).
PD_INLINE uint64_t add_c(uint64_t x, uint64_t y, unsigned char cin, unsigned char* cout) {
#if defined(__x86_64__)
  unsigned long long r;
  *cout = _addcarry_u64(cin, x, y, &r);
  return r;
#else
  u128 t = u128(x) + y + cin;
  *cout = uint8_t(t >> 64);
  return uint64_t(t);
#endif
}
PD_INLINE uint64_t sub_b(uint64_t x, uint64_t y, unsigned char bin, unsigned char* bout) {
#if defined(__x86_64__)
  unsigned long long r;
  *bout = _subborrow_u64(bin, x, y, &r);
  return r;
#else
  u128 t = u128(x) - y - bin;
  *bout = uint8_t(t >> 64) & 1;
  return uint64_t(t);
#endif
}

// a := a + b for two 16-byte fields (b's sign flipped when kSub). The low
// halves are loaded first: they hold the signs, and with like signs their
// sum is stored before the high halves are loaded. With unlike signs the
// borrow out of |a| - |b| orders the magnitudes, which are then swapped (a
// branch measured faster than masks here). Out of line, and with the
// positive nibble read only at the end so that it fits the registers a
// call may use freely: a caller that takes the entry points inline saves
// no registers for it.
template <bool kSub>
__attribute__((noinline)) int addsub16(uint8_t* a, const uint8_t* b) {
  uint8_t negn = session_signs().neg;
  uint64_t xl = get_be64(a + 8), yl = get_be64(b + 8);
  bool xneg = (xl & 0x0F) == negn;
  bool unlike = (((yl & 0x0F) == negn) != kSub) != xneg;
  xl &= ~uint64_t(0x0F);
  yl &= ~uint64_t(0x0F);
  unsigned char c;
  if (!unlike) {
    uint64_t t1l = xl + kSixes64;
    uint64_t t2l = add_c(t1l, yl, 0, &c);  // into the high half
    uint64_t rl = t2l - sixes_back(~(t1l ^ yl ^ t2l) & kCarries64) - (kTopSix & (uint64_t(c) - 1));
    put_be64(a + 8, rl | pick(xneg, negn, session_signs().pos));
    uint64_t yh = get_be64(b), t1h = get_be64(a) + kSixes64;
    uint64_t t2h = add_c(t1h, yh, c, &c);  // out of the top digit: overflow
    put_be64(a, t2h - sixes_back(~(t1h ^ yh ^ t2h) & kCarries64) - (kTopSix & (uint64_t(c) - 1)));
    return !c;
  }
  uint64_t xh = get_be64(a), yh = get_be64(b);
  unsigned char lt;
  sub_b(xh, yh, uint8_t(xl < yl), &lt);  // |a| < |b|
  bool neg = (xneg != bool(lt)) && ((xl ^ yl) | (xh ^ yh)) != 0;  // equal magnitudes give +0
  if (lt) {
    std::swap(xl, yl);
    std::swap(xh, yh);
  }
  uint64_t tl = sub_b(xl, yl, 0, &c);
  uint64_t th = xh - yh - c;
  put_be64(a, th - sixes_back((xh ^ yh ^ th) & kCarries64));
  uint64_t rl = tl - sixes_back((xl ^ yl ^ tl) & kCarries64) - (kTopSix & (uint64_t(0) - c));
  put_be64(a + 8, rl | pick(neg, negn, session_signs().pos));
  return 1;
}

// Two words with the same sign nibble order as their digits do (the other
// way round when negative). Fields with different sign nibbles go to
// cmp_signs.
PD_INLINE int32_t order(uint64_t x, uint64_t y) { return int32_t(x > y) - int32_t(x < y); }

// cmp8 and cmp16 for fields whose sign nibbles differ: x and y are their
// words (the low ones for 16 bytes); 2 when both count as positive (two
// positive nibbles), for the caller to compare with the nibbles masked.
PD_INLINE int32_t cmp_signs(uint64_t x, uint64_t y, uint8_t negn) {
  int32_t xneg = (x & 0x0F) == negn, yneg = (y & 0x0F) == negn;
  return xneg != yneg ? yneg - xneg : 2;
}

PD_INLINE int32_t cmp8(const uint8_t* a, const uint8_t* b) {
  uint8_t negn = session_signs().neg;
  uint64_t x = get_be64(a), y = get_be64(b);
  if (((x ^ y) & 0x0F) == 0) {
    int32_t c = order(x, y);
    return (x & 0x0F) == negn ? -c : c;
  }
  int32_t c = cmp_signs(x, y, negn);
  return c != 2 ? c : order(x | 0x0F, y | 0x0F);
}

// The high halves decide unless they are equal.
PD_INLINE int32_t cmp16(const uint8_t* a, const uint8_t* b) {
  uint8_t negn = session_signs().neg;
  uint64_t xl = get_be64(a + 8), yl = get_be64(b + 8);
  bool neg = (xl & 0x0F) == negn;
  if (((xl ^ yl) & 0x0F) != 0) {
    int32_t c = cmp_signs(xl, yl, negn);
    if (c != 2) return c;
    xl |= 0x0F;
    yl |= 0x0F;
    neg = false;
  }
  uint64_t xh = get_be64(a), yh = get_be64(b);
  int32_t c = xh != yh ? order(xh, yh) : order(xl, yl);
  return neg ? -c : c;
}

// ---------------------------------------------------------------------------
// A field of up to 8 bytes as a binary integer: its bytes loaded as one
// big-endian word, the sign nibble shifted out (a digit word, its top
// nibble free) and the digits turned binary.

// The n bytes at p (1 <= n <= 8) as a big-endian number. Overlapping loads
// never touch a byte outside the field.
PD_INLINE uint64_t load64(const uint8_t* p, int n) {
  if (n == 8) return get_be64(p);
  if (n >= 4) {
    uint64_t lo = get_be32(p + n - 4);
    if (n == 4) return lo;
    uint64_t hi = get_be32(p) >> (8 * (8 - n));
    return (hi << 32) | lo;
  }
  if (n == 3) return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
  if (n == 2) return (uint32_t(p[0]) << 8) | p[1];
  return p[0];
}

constexpr uint64_t kDigitSixes64 = 0x0666666666666666ull;  // 6 in each digit nibble of a digit word

// True when every nibble of a digit word (top nibble free) is a decimal
// digit: adding 6 carries out of a nibble exactly when it holds 10..15.
PD_INLINE bool digit_word_ok(uint64_t d) { return (((d + kDigitSixes64) ^ d ^ kDigitSixes64) & kCarries64) == 0; }

// Writes the low 8n bits of v as n big-endian bytes (1 <= n <= 8).
PD_INLINE void store64(uint8_t* p, int n, uint64_t w) {
  if (n == 8) {
    put_be64(p, w);
  } else if (n >= 4) {
    if (n > 4) put_be32(p, uint32_t(w >> (8 * (n - 4))));
    put_be32(p + n - 4, uint32_t(w));
  } else {
    if (n == 3) p[0] = uint8_t(w >> 16);
    if (n >= 2) p[n - 2] = uint8_t(w >> 8);
    p[n - 1] = uint8_t(w);
  }
}

template <class T>
struct WordBits;
// Digit words keep their top nibble free (a field has at most 15 or 31
// digits), so a decimal carry out of the top digit lands there.
template <>
struct WordBits<uint64_t> {
  static constexpr uint64_t kSixes = kDigitSixes64;
  static constexpr uint64_t kCarries = kCarries64;
};
template <>
struct WordBits<u128> {
  static constexpr u128 kSixes = (u128(0x0666666666666666ull) << 64) | 0x6666666666666666ull;
  static constexpr u128 kCarries = (u128(0x1111111111111111ull) << 64) | 0x1111111111111110ull;
};

// Decimal sum of two digit words (top nibbles free).
template <class T>
PD_INLINE T bcd_add(T x, T y) {
  T t1 = x + WordBits<T>::kSixes;  // no nibble exceeds 15: no binary carries yet
  T t2 = t1 + y;                    // binary carries exactly where decimal ones occur
  T no_carry = ~(t1 ^ y ^ t2) & WordBits<T>::kCarries;
  return t2 - (no_carry >> 3) * 3;  // take the 6 back where no carry went out
}

// Decimal difference x - y of two digit words, x >= y.
template <class T>
PD_INLINE T bcd_sub(T x, T y) {
  T t = x - y;
  T borrows = (x ^ y ^ t) & WordBits<T>::kCarries;  // bit 4(i+1): digit i borrowed
  return t - (borrows >> 3) * 3;
}

// a := a + b (b's sign flipped when `subtract`) for two fields of 1 to 8
// bytes whose values share one scale, the sum written into a's `alen`
// bytes with the session's sign nibbles (a zero positive): the value the
// 16-byte path stores. False, a unchanged, when a nibble of either holds
// no decimal digit or the sum needs more than a's 2 * alen - 1 digits.
PD_INLINE bool addsub_short(uint8_t* a, int alen, const uint8_t* b, int blen, bool subtract) {
  Signs s = session_signs();
  uint64_t wx = load64(a, alen), wy = load64(b, blen);
  uint64_t x = wx >> 4, y = wy >> 4;
  if (!digit_word_ok(x) || !digit_word_ok(y)) return false;
  bool xneg = uint8_t(wx & 0x0F) == s.neg, yneg = (uint8_t(wy & 0x0F) == s.neg) != subtract;
  uint64_t r;
  bool neg;
  if (xneg == yneg) {
    r = bcd_add<uint64_t>(x, y);
    neg = xneg;
  } else {
    bool ge = x >= y;  // digit words order as their values
    r = ge ? bcd_sub<uint64_t>(x, y) : bcd_sub<uint64_t>(y, x);
    neg = ge ? xneg : yneg;
  }
  if ((r >> (4 * (2 * alen - 1))) != 0) return false;
  store64(a, alen, (r << 4) | (neg && r != 0 ? s.neg : s.pos));
  return true;
}

// The order of two fields of 1 to 8 bytes whose values share one scale
// (-1, 0, 1 into *cmp): a zero of either sign equals zero, any nibble but
// the session's negative one is positive, as in the 16-byte path. False
// when a nibble of either holds no decimal digit.
PD_INLINE bool cmp_short(const uint8_t* a, int alen, const uint8_t* b, int blen, int* cmp) {
  uint8_t negn = session_signs().neg;
  uint64_t wx = load64(a, alen), wy = load64(b, blen);
  uint64_t x = wx >> 4, y = wy >> 4;
  if (!digit_word_ok(x) || !digit_word_ok(y)) return false;
  bool xneg = uint8_t(wx & 0x0F) == negn && x != 0, yneg = uint8_t(wy & 0x0F) == negn && y != 0;
  if (xneg != yneg) {
    *cmp = xneg ? -1 : 1;
  } else {
    int c = int(x > y) - int(x < y);  // digit words order as their values
    *cmp = xneg ? -c : c;
  }
  return true;
}

// 16 BCD digits to two binary halves of 8 digits: the high half in the
// upper 32 bits, the low half in the lower. Each step joins pairs of lanes:
// a lane pair h * 2^k + l becomes h * 10^n + l by taking h * (2^k - 10^n)
// away (never below zero, and the same for nibbles above 9 as the sum
// l + h * 10^n).
PD_INLINE uint64_t bcd16_to_halves(uint64_t x) {
  x -= ((x >> 4) & 0x0F0F0F0F0F0F0F0Full) * (16 - 10);
  x -= ((x >> 8) & 0x00FF00FF00FF00FFull) * (256 - 100);
  return x - ((x >> 16) & 0x0000FFFF0000FFFFull) * (65536 - 10000);
}

// 16 BCD digits to binary.
PD_INLINE uint64_t bcd16_to_bin(uint64_t x) {
  x = bcd16_to_halves(x);
  return x - (x >> 32) * ((uint64_t(1) << 32) - 100000000ull);
}

// The value of a field of 1 to 8 bytes (the caller checks the length);
// false when a digit nibble holds no decimal digit.
PD_INLINE bool to_i64(const uint8_t* a, int len, int64_t* v) {
  uint64_t w = load64(a, len);
  uint64_t d = w >> 4;
  if (!digit_word_ok(d)) return false;
  int64_t m = int64_t(bcd16_to_bin(d));
  *v = uint8_t(w & 0x0F) == session_signs().neg ? -m : m;
  return true;
}

}  // namespace pd_fast
