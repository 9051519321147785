// Packed-decimal arithmetic (see pacdec.h for the field format and the
// rules every operation keeps).
//
// Three paths compute the same results:
// - Two fields of 8 bytes, or two of 16 (the fast form and the usual width
//   of totals), are loaded as they stand, big-endian, sign nibble cleared:
//   their digits keep their nibbles, so addition, subtraction and
//   comparison need no shifting, and a carry out of the top digit is the
//   carry out of the word (these three are inline in pacdec_fast.h, so
//   that callers' loops pay no call). Multiplication and division convert
//   the digits to binary (a few multiply-and-mask steps), compute in 64- or
//   128-bit binary, and convert back through a table of four-digit
//   groups; factors below 10^8 share one conversion. (Splitting lanes by
//   reciprocals instead of the table, 10^8 to 10^4 to 100 to 10, takes
//   about twice the instructions, and measured that much slower; done in
//   vector registers for a product it measured no faster than the table.)
//   A factor's word with only its sign nibble cleared holds ten times its
//   value, so a product taken that way already has the field's nibble
//   layout. On x86-64 processors with SSSE3 and SSE4.1 the products of
//   short factors convert both fields at once in a vector register
//   (nibbles to bytes through a table of tens, then two multiply-add
//   steps); the portable forms give the same bytes.
//   Division of two 16-byte fields is bound by its chain of dependent
//   steps (conversion, two hardware divisions, conversion back) rather
//   than by its instruction count: on x86-64 each operand's two 16-digit
//   limbs convert together in SSE2 lanes, and the quotient's low limb and
//   the remainder convert back by four-digit groups taken each by its own
//   multiplication. (A quotient estimated through a double, as GMP
//   estimates through a reciprocal, is slower here than the hardware
//   divider: its conversions and corrections lengthen the chain.)
// - Other fields of up to 8 bytes are loaded as one 64-bit word, of up to
//   16 bytes as one 128-bit word, with the sign nibble shifted out (a
//   "digit word"), and computed the same ways.
// - Longer fields are unpacked into digit arrays and computed digit by
//   digit (schoolbook multiplication and long division), and so is the
//   low-order part of a product that overflows.
//
// Decimal carries use the add-six correction: with 6 added to every digit,
// a binary carry leaves a nibble exactly where a decimal one should, and
// the 6 is taken back from the nibbles that did not carry.
#include "foundation/pacdec.h"

#include <algorithm>
#include <cstring>

#include "foundation/internal/com.h"
#include "foundation/internal/pacdec_state.h"

using namespace pacdec_state;

namespace pacdec_state {

using namespace pd_fast;

PD_INLINE bool length_ok(int n) { return pd_length_ok(n); }

// ---------------------------------------------------------------------------
// Fast path: a field of up to 8 bytes as a 64-bit word, of up to 16 bytes as
// a 128-bit word. The word holds the field's bytes big-endian, so its
// nibbles are the digits with the sign nibble lowest.

constexpr int kWordLen = 16;

template <class T>
PD_INLINE T load_word(const uint8_t* p, int n) {
  if constexpr (sizeof(T) == 8) {
    return load64(p, n);
  } else {
    if (n <= 8) return load64(p, n);
    uint64_t hi = get_be64(p) >> (8 * (16 - n));
    return (u128(hi) << 64) | get_be64(p + n - 8);
  }
}

template <class T>
PD_INLINE void store_word(uint8_t* p, int n, T v) {
  if constexpr (sizeof(T) == 8) {
    store64(p, n, v);
  } else {
    if (n <= 8) return store64(p, n, uint64_t(v));
    put_be64(p, uint64_t(v >> (8 * (n - 8))));
    put_be64(p + n - 8, uint64_t(v));
  }
}

// True when digit word d has a digit beyond the 2n-1 of an n-byte field.
template <class T>
PD_INLINE bool beyond(T d, int n) {
  return (d >> (4 * (2 * n - 1))) != 0;
}

// Up to 32 BCD digits to binary.
PD_INLINE uint64_t bcd_to_bin(uint64_t d) { return bcd16_to_bin(d); }
PD_INLINE u128 bcd_to_bin(u128 d) {
  uint64_t hi = uint64_t(d >> 64);
  uint64_t lo = bcd16_to_bin(uint64_t(d));
  if (hi == 0) return lo;
  return u128(bcd16_to_bin(hi)) * 10000000000000000ull + lo;
}

// The four BCD digits of 0..9999 (20 KB), and of i % 10000 up to 16383: a
// field with nibbles A-F where digits belong (a damaged record) converts
// to values past 10^8, and the leading group of such a value is taken
// through bcd4_top, whose mask keeps the look-up inside the table. Valid
// values never reach the entries past 9999.
constexpr int kBcd4Entries = 16384;
constexpr struct Bcd4 {
  uint16_t v[kBcd4Entries];
  constexpr Bcd4() : v() {
    for (int n = 0; n < kBcd4Entries; ++n) {
      int i = n % 10000;
      v[n] = uint16_t((i / 1000) << 12 | (i / 100 % 10) << 8 | (i / 10 % 10) << 4 | i % 10);
    }
  }
} kBcd4;

// The BCD digits of a leading group, which may exceed 9999 only when the
// value came from garbled digits.
PD_INLINE uint16_t bcd4_top(uint64_t group) { return kBcd4.v[group & (kBcd4Entries - 1)]; }

// x < 10^8 to 8 BCD digits.
PD_INLINE uint32_t bin_to_bcd8(uint32_t x) {
  return (uint32_t(bcd4_top(x / 10000)) << 16) | kBcd4.v[x % 10000];
}

// x < 10^16 to 16 BCD digits.
PD_INLINE uint64_t bin_to_bcd16(uint64_t x) {
  if (x < 100000000ull) return bin_to_bcd8(uint32_t(x));
  return (uint64_t(bin_to_bcd8(uint32_t(x / 100000000ull))) << 32) | bin_to_bcd8(uint32_t(x % 100000000ull));
}

// x < 10^16 to 16 BCD digits, as bin_to_bcd16 but with each group of four
// digits taken from x by its own multiplication rather than by a chain of
// two: a shorter path from x to the digits, for a few more instructions.
PD_INLINE uint64_t bin_to_bcd16_wide(uint64_t x) {
  uint64_t t4 = x / 10000, t8 = x / 100000000, t12 = x / 1000000000000ull;
  uint64_t g0 = x - t4 * 10000, g1 = t4 - t8 * 10000, g2 = t8 - t12 * 10000;
  return (uint64_t(bcd4_top(t12)) << 48) | (uint64_t(kBcd4.v[g2]) << 32) | (uint64_t(kBcd4.v[g1]) << 16) | kBcd4.v[g0];
}

// 128 by 64-bit division whose quotient fits 64 bits.
PD_INLINE uint64_t div_128_64(u128 v, uint64_t d, uint64_t* rem) {
#if defined(__x86_64__)
  uint64_t q, r;
  __asm__("divq %4" : "=a"(q), "=d"(r) : "a"(uint64_t(v)), "d"(uint64_t(v >> 64)), "rm"(d));
  *rem = r;
  return q;
#else
  *rem = uint64_t(v % d);
  return uint64_t(v / d);
#endif
}

// v < 10^32 to 32 BCD digits.
PD_INLINE u128 bin_to_bcd(u128 v) {
  constexpr uint64_t k1e16 = 10000000000000000ull;
  if ((v >> 64) == 0) {
    uint64_t w = uint64_t(v);
    if (w < k1e16) return bin_to_bcd16(w);
    return (u128(bin_to_bcd16(w / k1e16)) << 64) | bin_to_bcd16(w % k1e16);
  }
  uint64_t r;
  uint64_t q = div_128_64(v, k1e16, &r);
  return (u128(bin_to_bcd16(q)) << 64) | bin_to_bcd16(r);
}

// 10^k for 0 <= k <= 32.
constexpr struct Pow10 {
  u128 v[33];
  constexpr Pow10() : v() {
    v[0] = 1;
    for (int k = 1; k <= 32; ++k) v[k] = v[k - 1] * 10;
  }
} kPow10;

PD_INLINE u128 pow10_128(int k) { return kPow10.v[k]; }

template <class T>
struct Word {
  T mag;  // the digits, units in nibble 0
  bool neg;
};

template <class T>
PD_INLINE Word<T> read_word(const uint8_t* p, int n, Signs s) {
  T w = load_word<T>(p, n);
  return {w >> 4, uint8_t(w & 0x0F) == s.neg};
}

template <class T>
PD_INLINE void write_word(uint8_t* p, int n, T mag, bool neg, Signs s) {
  store_word<T>(p, n, (mag << 4) | (neg ? s.neg : s.pos));
}

// a := a + b, with b's sign flipped when `subtract`.
template <class T>
PD_INLINE int addsub_word(uint8_t* a, int alen, const uint8_t* b, int blen, bool subtract) {
  Signs s = session_signs();
  Word<T> x = read_word<T>(a, alen, s);
  Word<T> y = read_word<T>(b, blen, s);
  y.neg ^= subtract;
  if (x.neg == y.neg) {
    T sum = bcd_add<T>(x.mag, y.mag);
    write_word<T>(a, alen, sum, x.neg, s);
    return !beyond<T>(sum, alen);
  }
  if (x.mag == y.mag) {
    write_word<T>(a, alen, 0, false, s);
    return 1;
  }
  bool a_larger = x.mag > y.mag;
  T diff = a_larger ? bcd_sub<T>(x.mag, y.mag) : bcd_sub<T>(y.mag, x.mag);
  write_word<T>(a, alen, diff, a_larger ? x.neg : y.neg, s);
  return !beyond<T>(diff, alen);
}

// Compares the words with the sign nibbles masked off: the digits order
// them as numbers.
template <class T>
PD_INLINE int32_t cmp_word(const uint8_t* a, int alen, const uint8_t* b, int blen) {
  uint8_t neg = session_signs().neg;
  T x = load_word<T>(a, alen), y = load_word<T>(b, blen);
  bool xneg = uint8_t(x & 0x0F) == neg, yneg = uint8_t(y & 0x0F) == neg;
  if (xneg != yneg) return xneg ? -1 : 1;
  x &= ~T(0x0F);
  y &= ~T(0x0F);
  int32_t c = (x > y) - (x < y);
  return xneg ? -c : c;
}

template <class T>
PD_INLINE int set_word(uint8_t* a, int alen, const uint8_t* b, int blen) {
  Signs s = session_signs();
  Word<T> y = read_word<T>(b, blen, s);
  if (beyond<T>(y.mag, alen)) return 0;
  write_word<T>(a, alen, y.mag, y.neg && y.mag != 0, s);
  return 1;
}

// a := b where a is 9 to 16 bytes and b at most 8 (a packed operand widened
// for the arithmetic): b's 15 digits and the sign fill a's last 8 bytes,
// zeros the rest; nothing can be lost. The bytes are those set_word<u128>
// writes.
PD_INLINE int widen_word(uint8_t* a, int alen, const uint8_t* b, int blen) {
  Signs s = session_signs();
  Word<uint64_t> y = read_word<uint64_t>(b, blen, s);
  uint64_t low = (y.mag << 4) | (y.neg && y.mag != 0 ? s.neg : s.pos);
  if (alen == kWordLen)
    put_be64(a, 0);
  else
    std::memset(a, 0, size_t(alen - 8));
  put_be64(a + alen - 8, low);
  return 1;
}

template <class T>
PD_INLINE int shift_word(uint8_t* a, int len, int64_t n, bool round) {
  Signs s = session_signs();
  Word<T> x = read_word<T>(a, len, s);
  int cap = 2 * len - 1;
  if (n > 0) {
    if (n >= cap) {
      write_word<T>(a, len, 0, false, s);
      return x.mag == 0;
    }
    if ((x.mag >> (4 * (cap - n))) != 0) return 0;
    write_word<T>(a, len, x.mag << (4 * n), x.neg, s);
    return 1;
  }
  int64_t m = -n;
  if (m > cap) {
    write_word<T>(a, len, 0, false, s);
    return 1;
  }
  T top_dropped = (x.mag >> (4 * (m - 1))) & 0x0F;
  T mag = x.mag >> (4 * m);
  if (round && top_dropped >= 5) mag = bcd_add<T>(mag, 1);
  write_word<T>(a, len, mag, mag != 0 && x.neg, s);
  return 1;
}

// The digits of a product of up to 32 digits: 0..15 in lo, 16..31 in hi.
struct Digits32 {
  uint64_t hi, lo;
};

// Product of two digit words of up to 8 digits each: one conversion takes
// both factors.
PD_INLINE uint64_t mul_digits8(uint64_t xd, uint64_t yd) {
  uint64_t xy = bcd16_to_halves(xd | (yd << 32));
  return bin_to_bcd16_wide((xy & 0xFFFFFFFF) * (xy >> 32));
}

// Product of two digit words of up to 16 digits each, below 10^32. The
// factors are split into base-10^8 limbs, whose column sums turn into
// digits independently.
PD_INLINE Digits32 mul_digits16(uint64_t xd, uint64_t yd) {
  constexpr uint64_t k1e8 = 100000000;
  uint64_t xs = bcd16_to_halves(xd), ys = bcd16_to_halves(yd);
  uint64_t x0 = xs & 0xFFFFFFFF, x1 = xs >> 32, y0 = ys & 0xFFFFFFFF, y1 = ys >> 32;
  uint64_t c0 = x0 * y0;
  uint64_t c1 = x1 * y0 + x0 * y1 + c0 / k1e8;
  uint64_t c2 = x1 * y1 + c1 / k1e8;
  return {(uint64_t(bin_to_bcd8(uint32_t(c2 / k1e8))) << 32) | bin_to_bcd8(uint32_t(c2 % k1e8)),
          (uint64_t(bin_to_bcd8(uint32_t(c1 % k1e8))) << 32) | bin_to_bcd8(uint32_t(c0 % k1e8))};
}

PD_INLINE bool unlike_signs(uint64_t x, uint64_t y, Signs s) {
  return ((x & 0x0F) == s.neg) != ((y & 0x0F) == s.neg);
}

// The sign nibble of a product: negative when the signs differ and the
// product is not zero. Without branches (random signs would mispredict):
// the nibbles are opaque to the compiler, which would otherwise select by
// masks, four instructions where a conditional move is one (measured 6-9%
// of a product).
PD_INLINE uint64_t product_sign(bool unlike, bool nonzero, Signs s) {
  uint64_t pos = s.pos, neg = s.neg;
  __asm__("" : "+r"(pos), "+r"(neg));
  return (unlike & nonzero) ? neg : pos;
}

// Writes a product of 15-digit factors into an 8-byte field; 0 when it has
// more than 15 digits.
PD_INLINE int store_product8(uint8_t* a, Digits32 p, bool unlike, Signs s) {
  put_be64(a, (p.lo << 4) | product_sign(unlike, (p.hi | p.lo) != 0, s));
  return (p.hi | (p.lo >> 60)) == 0;
}

// mul8 with a of 8 digits or more or b of 9 or more. Out of line, so that
// the short case saves no registers.
__attribute__((noinline)) int mul8_wide(uint8_t* a, const uint8_t* b) {
  Signs s = session_signs();
  uint64_t x = get_be64(a), y = get_be64(b);
  uint64_t xd = x >> 4, yd = y >> 4;
  Digits32 p = ((xd | yd) >> 32) == 0 ? Digits32{0, mul_digits8(xd, yd)} : mul_digits16(xd, yd);
  return store_product8(a, p, unlike_signs(x, y, s), s);
}

// a := a * b for two 8-byte fields. Amounts times quantities, a below 10^7
// and b below 10^8, are the usual case. a's word with its sign nibble
// cleared holds 10a in BCD, so the binary product is 10ab: its digits are
// the field's as they stand, and there are at most 15 of them.
PD_INLINE int mul8(uint8_t* a, const uint8_t* b) {
  Signs s = session_signs();
  uint64_t x = get_be64(a), y = get_be64(b);
  uint64_t xt = x & ~uint64_t(0x0F), yd = y >> 4;
  if (((xt | yd) >> 32) != 0) return mul8_wide(a, b);
  uint64_t xy = bcd16_to_halves(xt | (yd << 32));
  uint64_t p = (xy & 0xFFFFFFFF) * (xy >> 32);
  put_be64(a, bin_to_bcd16_wide(p) | product_sign(unlike_signs(x, y, s), p != 0, s));
  return 1;
}

int mul_any(uint8_t* a, int alen, const uint8_t* b, int blen);

// mul16 with a factor of 16 digits or more.
__attribute__((noinline)) int mul16_wide(uint8_t* a, const uint8_t* b) {
  Signs s = session_signs();
  uint64_t xh = get_be64(a), xl = get_be64(a + 8), yh = get_be64(b), yl = get_be64(b + 8);
  if (((xh | yh) >> 4) != 0) return mul_any(a, 16, b, 16);
  uint64_t xd = (xl >> 4) | (xh << 60), yd = (yl >> 4) | (yh << 60);
  Digits32 p = mul_digits16(xd, yd);
  put_be64(a, (p.hi << 4) | (p.lo >> 60));
  put_be64(a + 8, (p.lo << 4) | product_sign(unlike_signs(xl, yl, s), (p.hi | p.lo) != 0, s));
  return (p.hi >> 60) == 0;
}

// a := a * b for two 16-byte fields. Factors of up to 15 digits (the high
// halves zero) are the usual case: a's low half with its sign nibble
// cleared holds 10a, so the product 10ab has the field's digits as they
// stand, and at most 31 of them.
__attribute__((noinline)) int mul16(uint8_t* a, const uint8_t* b) {
  if ((get_be64(a) | get_be64(b)) != 0) return mul16_wide(a, b);
  Signs s = session_signs();
  uint64_t xl = get_be64(a + 8), yl = get_be64(b + 8);
  uint64_t xt = xl & ~uint64_t(0x0F), yd = yl >> 4;
  uint64_t sign = product_sign(unlike_signs(xl, yl, s), (xt != 0) & (yd != 0), s);
  Digits32 p = mul_digits16(xt, yd);
  put_be64(a, p.hi);
  put_be64(a + 8, p.lo | sign);
  return 1;
}

#if defined(__x86_64__) && !defined(KIVO_PD_PORTABLE)
#define PD_VECTOR 1
// The vector forms of mul8 and mul16 need SSSE3 and SSE4.1, and are taken
// only when the processor has them.
#define PD_VECTOR_TARGET __attribute__((target("ssse3,sse4.1")))

bool vector_usable() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1");
}

bool g_mul_vector = vector_usable();

// The low halves of two fields as base-10^8 limbs in 32-bit lanes, a's in
// lanes 0 and 1 (high limb first), b's in lanes 2 and 3, sign nibbles
// cleared: each holds 10 times its field's value. Bytes become 10h + l
// (a table of tens), byte pairs 100h + l, pairs of those 10000h + l.
PD_VECTOR_TARGET PD_INLINE __m128i vector_limbs(const uint8_t* a, const uint8_t* b) {
  __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a));
  v = _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(v), reinterpret_cast<const double*>(b)));
  const __m128i kLow = _mm_setr_epi8(15, 15, 15, 15, 15, 15, 15, 0, 15, 15, 15, 15, 15, 15, 15, 0);
  const __m128i kTens =
      _mm_setr_epi8(0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, char(130), char(140), char(150));
  __m128i tens = _mm_shuffle_epi8(kTens, _mm_and_si128(_mm_srli_epi16(v, 4), _mm_set1_epi8(15)));
  v = _mm_add_epi8(_mm_and_si128(v, kLow), tens);
  v = _mm_maddubs_epi16(v, _mm_set1_epi16(0x0164));      // 100 for the first byte, 1 for the second
  return _mm_madd_epi16(v, _mm_set1_epi32(0x00012710));  // 10000 for the first pair, 1 for the second
}

// mul8 for fields below 10^7 each: the product of 10a and 10b is 100ab.
PD_VECTOR_TARGET __attribute__((noinline)) int mul8_vector(uint8_t* a, const uint8_t* b) {
  uint32_t ta, tb;
  std::memcpy(&ta, a, 4);
  std::memcpy(&tb, b, 4);
  if ((ta | tb) != 0) return mul8_wide(a, b);
  Signs s = session_signs();
  __m128i v = vector_limbs(a, b);
  uint64_t p = uint64_t(_mm_cvtsi128_si64(_mm_mul_epu32(_mm_srli_epi64(v, 32), _mm_srli_si128(v, 12))));
  put_be64(a, (bin_to_bcd16_wide(p) >> 4) | product_sign(unlike_signs(a[7], b[7], s), p != 0, s));
  return 1;
}

// mul16 for factors of up to 15 digits: the product of 10a and 10b is
// 100ab, below 10^32, in columns of base 10^8.
PD_VECTOR_TARGET __attribute__((noinline)) int mul16_vector(uint8_t* a, const uint8_t* b) {
  constexpr uint64_t k1e8 = 100000000;
  uint64_t ha, hb;
  std::memcpy(&ha, a, 8);
  std::memcpy(&hb, b, 8);
  if ((ha | hb) != 0) return mul16_wide(a, b);
  Signs s = session_signs();
  bool unlike = unlike_signs(a[15], b[15], s);
  __m128i v = vector_limbs(a + 8, b + 8);
  __m128i x = _mm_shuffle_epi32(v, 0x50);                     // x1, x0 in the even lanes
  __m128i m1 = _mm_mul_epu32(x, _mm_shuffle_epi32(v, 0xFA));  // x1*y1, x0*y0
  __m128i m2 = _mm_mul_epu32(x, _mm_shuffle_epi32(v, 0xAF));  // x1*y0, x0*y1
  m2 = _mm_add_epi64(m2, _mm_unpackhi_epi64(m2, m2));
  uint64_t c0 = uint64_t(_mm_extract_epi64(m1, 1));
  uint64_t c1 = uint64_t(_mm_cvtsi128_si64(m2)) + c0 / k1e8;
  uint64_t c2 = uint64_t(_mm_cvtsi128_si64(m1)) + c1 / k1e8;
  uint64_t hi = (uint64_t(bin_to_bcd8(uint32_t(c2 / k1e8))) << 32) | bin_to_bcd8(uint32_t(c2 % k1e8));
  uint64_t lo = (uint64_t(bin_to_bcd8(uint32_t(c1 % k1e8))) << 32) | bin_to_bcd8(uint32_t(c0 % k1e8));
  put_be64(a, hi >> 4);
  put_be64(a + 8, ((lo >> 4) | (hi << 60)) | product_sign(unlike, (hi | lo) != 0, s));
  return 1;
}
#endif

// ---------------------------------------------------------------------------
// General path: digit arrays, least significant digit first.

constexpr int kMaxDigits = 2 * kPdMaxLen - 1;

struct Digits {
  int n;  // significant digits (no leading zeros; 0 for the value zero)
  bool neg;
  uint8_t d[2 * kMaxDigits + 2];
};

void unpack(const uint8_t* p, int len, Signs s, Digits* x) {
  x->neg = (p[len - 1] & 0x0F) == s.neg;
  int k = 0;
  x->d[k++] = p[len - 1] >> 4;
  for (int i = len - 2; i >= 0; --i) {
    x->d[k++] = p[i] & 0x0F;
    x->d[k++] = p[i] >> 4;
  }
  while (k > 0 && x->d[k - 1] == 0) --k;
  x->n = k;
}

// Writes the low 2len-1 digits and the sign; 1 when no digit was left over.
int pack(uint8_t* p, int len, const Digits& x, Signs s) {
  auto dig = [&](int i) -> uint8_t { return i < x.n ? x.d[i] : 0; };
  p[len - 1] = uint8_t((dig(0) << 4) | (x.neg ? s.neg : s.pos));
  int k = 1;
  for (int i = len - 2; i >= 0; --i, k += 2) p[i] = uint8_t(dig(k) | (dig(k + 1) << 4));
  return x.n <= 2 * len - 1;
}

int mag_cmp(const Digits& x, const Digits& y) {
  if (x.n != y.n) return x.n < y.n ? -1 : 1;
  for (int i = x.n - 1; i >= 0; --i)
    if (x.d[i] != y.d[i]) return x.d[i] < y.d[i] ? -1 : 1;
  return 0;
}

void trim(Digits* x) {
  while (x->n > 0 && x->d[x->n - 1] == 0) --x->n;
}

// x := |x| + |y|
void mag_add(Digits* x, const Digits& y) {
  int n = x->n > y.n ? x->n : y.n;
  int carry = 0;
  for (int i = 0; i < n; ++i) {
    int t = (i < x->n ? x->d[i] : 0) + (i < y.n ? y.d[i] : 0) + carry;
    carry = t >= 10;
    x->d[i] = uint8_t(carry ? t - 10 : t);
  }
  x->n = n;
  if (carry) x->d[x->n++] = 1;
}

// x := |x| - |y|, |x| >= |y|
void mag_sub(Digits* x, const Digits& y) {
  int borrow = 0;
  for (int i = 0; i < x->n; ++i) {
    int t = x->d[i] - (i < y.n ? y.d[i] : 0) - borrow;
    borrow = t < 0;
    x->d[i] = uint8_t(borrow ? t + 10 : t);
  }
  trim(x);
}

int addsub_digits(uint8_t* a, int alen, const uint8_t* b, int blen, bool subtract) {
  Signs s = session_signs();
  Digits x, y;
  unpack(a, alen, s, &x);
  unpack(b, blen, s, &y);
  y.neg ^= subtract;
  if (x.neg == y.neg) {
    mag_add(&x, y);
  } else {
    int c = mag_cmp(x, y);
    if (c == 0) {
      x.n = 0;
      x.neg = false;
    } else if (c > 0) {
      mag_sub(&x, y);
    } else {
      Digits t = y;
      mag_sub(&t, x);
      x = t;
    }
  }
  return pack(a, alen, x, s);
}

int32_t cmp_digits(const uint8_t* a, int alen, const uint8_t* b, int blen) {
  Signs s = session_signs();
  Digits x, y;
  unpack(a, alen, s, &x);
  unpack(b, blen, s, &y);
  if (x.neg != y.neg) return x.neg ? -1 : 1;
  int c = mag_cmp(x, y);
  return x.neg ? -c : c;
}

// Schoolbook product of the magnitudes; the sign is that of x*y.
void mul_digits(const Digits& x, const Digits& y, Digits* p) {
  int n = x.n + y.n;
  uint32_t acc[2 * kMaxDigits + 2];
  std::fill(acc, acc + n, 0u);
  for (int i = 0; i < x.n; ++i) {
    if (x.d[i] == 0) continue;
    for (int j = 0; j < y.n; ++j) acc[i + j] += uint32_t(x.d[i]) * y.d[j];
    if ((i & 63) == 63) {  // keep the column sums small
      uint32_t carry = 0;
      for (int k = 0; k < n; ++k) {
        uint32_t t = acc[k] + carry;
        acc[k] = t % 10;
        carry = t / 10;
      }
    }
  }
  uint32_t carry = 0;
  for (int k = 0; k < n; ++k) {
    uint32_t t = acc[k] + carry;
    p->d[k] = uint8_t(t % 10);
    carry = t / 10;
  }
  p->n = n;
  p->neg = x.neg != y.neg;
  trim(p);
}

// Long division of the magnitudes: q := |x| / |y|, r := |x| mod |y|; y != 0.
void divmod_digits(const Digits& x, const Digits& y, Digits* q, Digits* r) {
  r->n = 0;
  q->n = x.n;
  for (int i = x.n - 1; i >= 0; --i) {
    // r := r * 10 + digit
    for (int k = r->n; k > 0; --k) r->d[k] = r->d[k - 1];
    r->d[0] = x.d[i];
    r->n += 1;
    trim(r);
    uint8_t digit = 0;
    while (mag_cmp(*r, y) >= 0) {
      mag_sub(r, y);
      ++digit;
    }
    q->d[i] = digit;
  }
  trim(q);
}

int set_general(uint8_t* a, int alen, const uint8_t* b, int blen) {
  Signs s = session_signs();
  Digits y;
  unpack(b, blen, s, &y);
  if (y.n > 2 * alen - 1) return 0;
  if (y.n == 0) y.neg = false;
  pack(a, alen, y, s);
  return 1;
}

int mul_general(uint8_t* a, int alen, const uint8_t* b, int blen) {
  Signs s = session_signs();
  Digits x, y, p;
  unpack(a, alen, s, &x);
  unpack(b, blen, s, &y);
  if (x.n == 0 || y.n == 0) {
    std::memset(a, 0, size_t(alen));
    a[alen - 1] = s.pos;
    return 1;
  }
  mul_digits(x, y, &p);
  return pack(a, alen, p, s);
}

// Stores a quotient or remainder into a field when it fits; a zero is
// positive.
int store_if_fits(uint8_t* p, int len, Digits* v, Signs s) {
  if (v->n > 2 * len - 1) return 0;
  if (v->n == 0) v->neg = false;
  pack(p, len, *v, s);
  return 1;
}

int div_general(uint8_t* a, int alen, const uint8_t* b, int blen, uint8_t* r, int rlen) {
  Signs s = session_signs();
  Digits x, y, q, rem;
  unpack(a, alen, s, &x);
  unpack(b, blen, s, &y);
  if (y.n == 0) return 0;
  divmod_digits(x, y, &q, &rem);
  q.neg = x.neg != y.neg;
  if (r == nullptr) {
    if (!q.neg && rem.n > 0) {
      Digits twice = rem;
      mag_add(&twice, rem);
      if (mag_cmp(twice, y) >= 0) {
        Digits one;
        one.n = 1;
        one.d[0] = 1;
        mag_add(&q, one);
      }
    }
    return store_if_fits(a, alen, &q, s);
  }
  if (!store_if_fits(a, alen, &q, s)) return 0;
  rem.neg = x.neg;
  return store_if_fits(r, rlen, &rem, s);
}

int shift_general(uint8_t* a, int len, int64_t n, bool round) {
  Signs s = session_signs();
  Digits x;
  unpack(a, len, s, &x);
  int cap = 2 * len - 1;
  if (n > 0) {
    if (n >= cap) {
      bool was_zero = x.n == 0;
      std::memset(a, 0, size_t(len));
      a[len - 1] = s.pos;
      return was_zero;
    }
    if (x.n + n > cap) return 0;
    if (x.n > 0) {
      for (int i = x.n - 1; i >= 0; --i) x.d[i + n] = x.d[i];
      std::memset(x.d, 0, size_t(n));
      x.n += int(n);
    }
    pack(a, len, x, s);
    return 1;
  }
  int64_t m = -n;
  uint8_t dropped_top = m <= x.n ? x.d[m - 1] : 0;
  if (m >= x.n) {
    x.n = 0;
  } else {
    for (int i = 0; i + m < x.n; ++i) x.d[i] = x.d[i + m];
    x.n -= int(m);
  }
  if (round && dropped_top >= 5) {
    Digits one;
    one.n = 1;
    one.d[0] = 1;
    mag_add(&x, one);
  }
  if (x.n == 0) x.neg = false;
  pack(a, len, x, s);
  return 1;
}

// ---------------------------------------------------------------------------
// Products and quotients of fields of up to 16 bytes, through binary.

template <class T>
PD_INLINE int mul_word(uint8_t* a, int alen, const uint8_t* b, int blen) {
  Signs s = session_signs();
  Word<T> x = read_word<T>(a, alen, s);
  Word<T> y = read_word<T>(b, blen, s);
  if (x.mag == 0 || y.mag == 0) {
    write_word<T>(a, alen, 0, false, s);
    return 1;
  }
  if (uint64_t(x.mag >> 32 >> 32) == 0 && uint64_t(y.mag >> 32 >> 32) == 0) {
    // Both at most 16 digits: multiply in base 10^8, whose limbs turn into
    // BCD independently, and keep the low digits of a product too long.
    constexpr uint64_t k1e8 = 100000000;
    uint64_t xh = bcd16_to_halves(uint64_t(x.mag)), yh = bcd16_to_halves(uint64_t(y.mag));
    uint64_t x0 = xh & 0xFFFFFFFF, x1 = xh >> 32, y0 = yh & 0xFFFFFFFF, y1 = yh >> 32;
    uint64_t c0 = x0 * y0;
    u128 p;
    if ((x1 | y1) == 0) {  // both below 10^8: the product has 16 digits at most
      p = bin_to_bcd16(c0);
    } else {
      uint64_t c1 = x1 * y0 + x0 * y1 + c0 / k1e8;
      uint64_t c2 = x1 * y1 + c1 / k1e8;
      p = (uint64_t(bin_to_bcd8(uint32_t(c1 % k1e8))) << 32) | bin_to_bcd8(uint32_t(c0 % k1e8));
      if (c2 != 0) p |= u128(bin_to_bcd16(c2)) << 64;
    }
    write_word<T>(a, alen, T(p), x.neg != y.neg, s);
    return !beyond<u128>(p, alen);
  }
  // Longer operands: through 128-bit binary when the product fits 31
  // digits, else digit by digit for the low-order digits.
  u128 xb = bcd_to_bin(x.mag), yb = bcd_to_bin(y.mag), p;
  if (__builtin_mul_overflow(xb, yb, &p) || p >= pow10_128(2 * alen - 1)) return mul_general(a, alen, b, blen);
  write_word<T>(a, alen, T(bin_to_bcd(p)), x.neg != y.neg, s);
  return 1;
}

// x / y and x % y for x, y < 2^53: the quotient of the doubles is within one
// of the true quotient.
PD_INLINE uint64_t div_53(uint64_t x, uint64_t y, uint64_t* rem) {
  uint64_t q = uint64_t(double(x) / double(y));
  int64_t r = int64_t(x) - int64_t(q * y);
  if (r < 0) {
    --q;
    r += int64_t(y);
  } else if (uint64_t(r) >= y) {
    ++q;
    r -= int64_t(y);
  }
  *rem = uint64_t(r);
  return q;
}

// Quotient and remainder of two digit words. The dividend is taken as two
// limbs of 16 digits, x = xh * 10^16 + xl; a divisor of up to 16 digits
// then gives the quotient as two limbs too (long division in base 10^16),
// which turn into digits without another division.
struct QuoRem {
  u128 q;    // digits
  u128 rem;  // digits
  bool rem_zero;
  bool round_up;  // the remainder is at least half the divisor
};

PD_INLINE QuoRem divmod_digits16(u128 xd, u128 yd) {
  constexpr uint64_t k1e16 = 10000000000000000ull;
  uint64_t xl = bcd16_to_bin(uint64_t(xd)), xh = bcd16_to_bin(uint64_t(xd >> 64));
  uint64_t yl = bcd16_to_bin(uint64_t(yd)), yh = bcd16_to_bin(uint64_t(yd >> 64));
  QuoRem out;
  if (yh != 0) {  // a divisor of more than 16 digits: a quotient below 10^15
    u128 x = u128(xh) * k1e16 + xl, y = u128(yh) * k1e16 + yl;
    uint64_t q = uint64_t(x / y);
    u128 rem = x % y;
    out.q = bin_to_bcd16(q);
    out.rem = bin_to_bcd(rem);
    out.rem_zero = rem == 0;
    out.round_up = rem >= y - rem;
    return out;
  }
  uint64_t qh = 0, ql, rem;
  if (xh < yl) {
    if (xh == 0 && xl < (uint64_t(1) << 53)) {
      ql = div_53(xl, yl, &rem);
    } else if (xh == 0) {
      ql = xl / yl;
      rem = xl % yl;
    } else {
      ql = div_128_64(u128(xh) * k1e16 + xl, yl, &rem);
    }
  } else {
    qh = xh / yl;
    ql = div_128_64(u128(xh % yl) * k1e16 + xl, yl, &rem);
  }
  out.rem_zero = rem == 0;
  out.round_up = rem >= yl - rem;
  out.q = (u128(bin_to_bcd16(qh)) << 64) | bin_to_bcd16(ql);
  out.rem = bin_to_bcd16(rem);
  return out;
}

template <class T>
PD_INLINE int div_word(uint8_t* a, int alen, const uint8_t* b, int blen, uint8_t* r, int rlen) {
  Signs s = session_signs();
  Word<T> x = read_word<T>(a, alen, s);
  Word<T> y = read_word<T>(b, blen, s);
  if (y.mag == 0) return 0;
  QuoRem d = divmod_digits16(x.mag, y.mag);
  bool qneg = x.neg != y.neg;
  if (r == nullptr && !qneg && !d.rem_zero && d.round_up) d.q = bcd_add<u128>(d.q, 1);
  if (beyond<u128>(d.q, alen)) return 0;
  write_word<T>(a, alen, T(d.q), qneg && d.q != 0, s);
  if (r == nullptr) return 1;
  if (beyond<u128>(d.rem, rlen)) return 0;
  write_word<u128>(r, rlen, d.rem, x.neg && !d.rem_zero, s);
  return 1;
}

enum Width { kW64, kW128, kWide };

PD_INLINE Width width_of(int alen, int blen) {
  if (alen <= 8 && blen <= 8) return kW64;
  return alen <= kWordLen && blen <= kWordLen ? kW128 : kWide;
}

}  // namespace

// ---------------------------------------------------------------------------

// Lengths other than two 8s or two 16s (pacdec.h takes those inline).
int pd_addsub_any(uint8_t* a, int alen, const uint8_t* b, int blen, bool subtract) {
  if (!length_ok(alen) || !length_ok(blen)) return 0;
  switch (width_of(alen, blen)) {
    case kW64: return addsub_word<uint64_t>(a, alen, b, blen, subtract);
    case kW128: return addsub_word<u128>(a, alen, b, blen, subtract);
    default: return addsub_digits(a, alen, b, blen, subtract);
  }
}

int32_t pd_cmp_any(const uint8_t* a, int alen, const uint8_t* b, int blen) {
  if (!length_ok(alen) || !length_ok(blen)) return 0;
  switch (width_of(alen, blen)) {
    case kW64: return cmp_word<uint64_t>(a, alen, b, blen);
    case kW128: return cmp_word<u128>(a, alen, b, blen);
    default: return cmp_digits(a, alen, b, blen);
  }
}

void pd_fast_set(uint8_t* a, const uint8_t* b) { std::memmove(a, b, kPdFastLen); }

int pd_set(uint8_t* a, int alen, const uint8_t* b, int blen) {
  if (!length_ok(alen) || !length_ok(blen)) return 0;
  switch (width_of(alen, blen)) {
    case kW64: return set_word<uint64_t>(a, alen, b, blen);
    case kW128: return blen <= 8 ? widen_word(a, alen, b, blen) : set_word<u128>(a, alen, b, blen);
    default: return set_general(a, alen, b, blen);
  }
}

namespace pacdec_state {

__attribute__((noinline)) int mul_any(uint8_t* a, int alen, const uint8_t* b, int blen) {
  if (!length_ok(alen) || !length_ok(blen)) return 0;
  switch (width_of(alen, blen)) {
    case kW64: return mul_word<uint64_t>(a, alen, b, blen);
    case kW128: return mul_word<u128>(a, alen, b, blen);
    default: return mul_general(a, alen, b, blen);
  }
}

}  // namespace

int pd_mul(uint8_t* a, int alen, const uint8_t* b, int blen) {
  if (alen == blen) {
#if defined(PD_VECTOR)
    if (alen == 8) return g_mul_vector ? mul8_vector(a, b) : mul8(a, b);
    if (alen == 16) return g_mul_vector ? mul16_vector(a, b) : mul16(a, b);
#else
    if (alen == 8) return mul8(a, b);
    if (alen == 16) return mul16(a, b);
#endif
  }
  return mul_any(a, alen, b, blen);
}

namespace pacdec_state {

__attribute__((noinline)) int div_any(uint8_t* a, int alen, const uint8_t* b, int blen, uint8_t* r, int rlen) {
  if (alen == 0 || blen == 0 || (r != nullptr && rlen == 0)) return 0;
  Width w = width_of(alen, blen);
  if (r != nullptr && rlen > kWordLen) w = kWide;
  switch (w) {
    case kW64: return div_word<uint64_t>(a, alen, b, blen, r, rlen);
    case kW128: return div_word<u128>(a, alen, b, blen, r, rlen);
    default: return div_general(a, alen, b, blen, r, rlen);
  }
}

// Round half up a positive quotient q with remainder m of divisor y.
PD_INLINE bool rounds_up(bool qneg, uint64_t m, uint64_t y) { return !qneg && m != 0 && m >= y - m; }

// pd_div for two 8-byte fields, r null or 8 bytes: one binary division.
PD_INLINE int div8(uint8_t* a, const uint8_t* b, uint8_t* r) {
  Signs s = session_signs();
  uint64_t x = get_be64(a), y = get_be64(b);
  if ((y >> 4) == 0) return 0;
  bool xneg = (x & 0x0F) == s.neg, qneg = xneg != ((y & 0x0F) == s.neg);
  uint64_t xb = bcd16_to_bin(x >> 4), yb = bcd16_to_bin(y >> 4);
  uint64_t q = xb / yb, m = xb % yb;
  if (r == nullptr) {
    q += rounds_up(qneg, m, yb);
    if (q >= 1000000000000000ull) return 0;  // 15 digits
  }
  put_be64(a, (bin_to_bcd16(q) << 4) | pick(qneg && q != 0, s.neg, s.pos));
  if (r != nullptr) put_be64(r, (bin_to_bcd16(m) << 4) | pick(xneg && m != 0, s.neg, s.pos));
  return 1;
}

// The digits of a 16-byte field as two binary numbers, lo the value of
// digits 0..15 and hi of digits 16..30 (the sign nibble dropped).
struct Limbs {
  uint64_t hi, lo;
};

#if defined(__x86_64__) && !defined(KIVO_PD_PORTABLE)
// Both limbs at once in the SSE2 lanes (every x86-64 has them), from the
// field's bytes as they stand: each step halves the count of lanes, from
// bytes of two digits (the nibbles shifted into place on the way) to 16-bit
// lanes of four, 32-bit of eight and 64-bit of sixteen. Less than half the
// instructions of two scalar conversions, and fewer registers.
PD_INLINE Limbs field16_limbs(const uint8_t* p) {
  const __m128i nib = _mm_set1_epi8(0x0F);
  __m128i ten = _mm_set1_epi16(10), hundred = _mm_set1_epi16(100);
  // Opaque to the compiler, which would otherwise multiply by shifts and
  // adds: three and five instructions instead of one.
  __asm__("" : "+x"(ten), "+x"(hundred));
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i lo = _mm_and_si128(v, nib), hi = _mm_and_si128(_mm_srli_epi16(v, 4), nib);
  // Byte i of the field shifted one nibble right: the high nibble of byte i
  // and ten times the low nibble of byte i-1.
  __m128i b = _mm_add_epi8(hi, _mm_slli_si128(_mm_mullo_epi16(lo, ten), 1));
  // Lane j: 100 times byte 2j and byte 2j+1, then 10^4 times lane 2j and
  // lane 2j+1, then 10^8 times lane 2j and lane 2j+1.
  __m128i w = _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(b, _mm_set1_epi16(0xFF)), hundred), _mm_srli_epi16(b, 8));
  __m128i d = _mm_madd_epi16(w, _mm_set1_epi32(10000 | (1 << 16)));
  __m128i q = _mm_add_epi64(_mm_mul_epu32(d, _mm_set1_epi32(100000000)), _mm_srli_epi64(d, 32));
  return {uint64_t(_mm_cvtsi128_si64(q)), uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(q, q)))};
}
#else
// Elsewhere (and with KIVO_PD_PORTABLE, to test this form): one limb at a
// time.
PD_INLINE Limbs field16_limbs(const uint8_t* p) {
  uint64_t h = get_be64(p), l = get_be64(p + 8);
  return {bcd16_to_bin(h >> 4), bcd16_to_bin((l >> 4) | (h << 60))};
}
#endif

// pd_div for two 16-byte fields, r null or 16 bytes, with a divisor of up to
// 16 digits: long division of the dividend's two 16-digit limbs, the
// quotient's low limb and the remainder turned into digits side by side.
// Out of line: the entry point's other forms then save no registers for it.
__attribute__((noinline)) int div16(uint8_t* a, const uint8_t* b, uint8_t* r) {
  constexpr uint64_t k1e15 = 1000000000000000ull, k1e16 = 10000000000000000ull;
  Signs s = session_signs();
  if ((get_be64(b) >> 4) != 0) return div_any(a, 16, b, 16, r, 16);
  uint64_t yb = field16_limbs(b).lo;
  if (yb == 0) return 0;
  Limbs x = field16_limbs(a);
  uint64_t xhb = x.hi, xlb = x.lo;
  bool xneg = (a[15] & 0x0F) == s.neg, qneg = xneg != ((b[15] & 0x0F) == s.neg);
  uint64_t qh = 0, ql, m;
  if (xhb == 0) {
    ql = xlb / yb;
    m = xlb % yb;
  } else {
    if (xhb >= yb) {
      qh = xhb / yb;
      xhb %= yb;
    }
    ql = div_128_64(u128(xhb) * k1e16 + xlb, yb, &m);
  }
  if (r == nullptr && rounds_up(qneg, m, yb) && ++ql == k1e16) {
    ql = 0;
    if (++qh == k1e15) return 0;  // 32 digits
  }
  uint64_t qdh = bin_to_bcd16(qh), qdl = bin_to_bcd16_wide(ql);
  put_be64(a, (qdh << 4) | (qdl >> 60));
  put_be64(a + 8, (qdl << 4) | pick(qneg && (qh | ql) != 0, s.neg, s.pos));
  if (r != nullptr) {
    uint64_t md = bin_to_bcd16_wide(m);
    put_be64(r, md >> 60);
    put_be64(r + 8, (md << 4) | pick(xneg && m != 0, s.neg, s.pos));
  }
  return 1;
}

}  // namespace

int pd_div(uint8_t* a, uint8_t alen, const uint8_t* b, uint8_t blen, uint8_t* r, uint8_t rlen) {
  if (alen == blen && (r == nullptr || rlen == alen)) {
    if (alen == 8) return div8(a, b, r);
    if (alen == 16) return div16(a, b, r);
  }
  return div_any(a, alen, b, blen, r, rlen);
}

static int shift(uint8_t* a, int len, int32_t n, bool round) {
  if (!length_ok(len)) return 0;
  if (n == 0) return 1;
  if (len <= 8) return shift_word<uint64_t>(a, len, n, round);
  if (len <= kWordLen) return shift_word<u128>(a, len, n, round);
  return shift_general(a, len, n, round);
}

int pd_shft(uint8_t* a, int len, int32_t n) { return shift(a, len, n, true); }

int pd_shftn(uint8_t* a, int len, int32_t n) { return shift(a, len, n, false); }

int32_t pd_cvb(const uint8_t* a, int len) {
  if (!length_ok(len)) return 0;
  Signs s = session_signs();
  uint32_t v;
  if (len <= kWordLen) {
    Word<u128> x = read_word<u128>(a, len, s);
    v = uint32_t(bcd_to_bin(x.mag));
    if (x.neg) v = 0u - v;
  } else {
    v = 0;
    for (int i = 0; i < len - 1; ++i) v = v * 100 + (a[i] >> 4) * 10 + (a[i] & 0x0F);
    v = v * 10 + (a[len - 1] >> 4);
    if ((a[len - 1] & 0x0F) == s.neg) v = 0u - v;
  }
  return int32_t(v);
}

int pd_cvp(uint8_t* a, int len, int32_t v) {
  if (!length_ok(len)) return 0;
  Signs s = session_signs();  // before a is cleared: a may be a constant of com
  uint32_t m = v < 0 ? 0u - uint32_t(v) : uint32_t(v);
  std::memset(a, 0, size_t(len));
  a[len - 1] = uint8_t(((m % 10) << 4) | (v < 0 ? s.neg : s.pos));
  m /= 10;
  for (int i = len - 2; i >= 0 && m != 0; --i) {
    a[i] = uint8_t(m % 10);
    m /= 10;
    a[i] |= uint8_t((m % 10) << 4);
    m /= 10;
  }
  return m == 0;
}

namespace pacdec_state {

// True when every nibble of a digit word (top nibble free) is a decimal
// digit (pacdec_fast.h tests a 64-bit word; a 128-bit one the same way).
template <class T>
PD_INLINE bool digits_ok(T d) {
  if constexpr (sizeof(T) == 8) {
    return digit_word_ok(d);
  } else {
    return (((d + WordBits<T>::kSixes) ^ d ^ WordBits<T>::kSixes) & WordBits<T>::kCarries) == 0;
  }
}

}  // namespace

bool pd_of_i64(uint8_t* a, int len, int64_t v) {
  if (len < 1 || len > 8) return false;
  uint64_t m = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
  if (m >= uint64_t(pow10_128(2 * len - 1))) return false;
  write_word<uint64_t>(a, len, bin_to_bcd16(m), v < 0, session_signs());
  return true;
}

bool pd_to_int(const uint8_t* a, int len, __int128* v) {
  if (len <= 8) {
    int64_t w;
    if (!pd_to_i64(a, len, &w)) return false;
    *v = w;
    return true;
  }
  if (len > kWordLen) return false;
  Word<u128> x = read_word<u128>(a, len, session_signs());
  if (!digits_ok<u128>(x.mag)) return false;
  u128 m = bcd_to_bin(x.mag);
  *v = x.neg ? -__int128(m) : __int128(m);
  return true;
}

bool pd_of_int(uint8_t* a, int len, __int128 v) {
  if (len <= 8) return v > -(__int128(1) << 62) && v < (__int128(1) << 62) && pd_of_i64(a, len, int64_t(v));
  if (len > kWordLen) return false;
  u128 m = v < 0 ? u128(0) - u128(v) : u128(v);
  if (m >= pow10_128(2 * len - 1)) return false;
  write_word<u128>(a, len, bin_to_bcd(m), v < 0, session_signs());
  return true;
}
