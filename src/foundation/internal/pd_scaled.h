// Packed values held as scaled binary integers: the value of a field's
// digits (pd_to_i64, pd_to_int) with its scale kept beside it, moved between
// scales by the rules of pd_shft on a 16-byte field: up exactly (refused
// beyond a limit of digits), down rounded half up on the magnitude. The
// arithmetic fast paths of the interpreter compute in these where a field's
// value fits, and take the packed path wherever a rule needs it.
#pragma once

#include <cstdint>
#include <type_traits>

namespace pd_scaled {

using u128 = unsigned __int128;

// Digit positions of a 16-byte packed field.
inline constexpr int kWideDigits = 31;

// 10^k for 0 <= k <= 31.
inline constexpr struct Pow10 {
  u128 v[kWideDigits + 1];
  constexpr Pow10() : v() {
    v[0] = 1;
    for (int k = 1; k <= kWideDigits; ++k) v[k] = v[k - 1] * 10;
  }
} kPow10;

// The unsigned type of a signed value's magnitude (int64_t or __int128).
template <class I>
using Mag = std::conditional_t<sizeof(I) == 8, uint64_t, u128>;

template <class I>
inline Mag<I> magnitude(I v) {
  return v < 0 ? Mag<I>(0) - Mag<I>(v) : Mag<I>(v);
}

// The digit positions of a magnitude below 10^31 (0 for zero).
inline int digit_count(u128 m) {
  int n = 0;
  while (n < kWideDigits && m >= kPow10.v[n]) ++n;
  return n;
}

// m / 10^n (1 <= n <= 31), the common shifts by constants.
template <class M>
inline M div_pow10(M m, int n) {
  switch (n) {
    case 1: return m / 10;
    case 2: return m / 100;
    case 3: return m / 1000;
    case 4: return m / 10000;
    default: return m / M(kPow10.v[n]);
  }
}

// v := v * 10^n (n >= 0) while the result stays below 10^limit (limit at
// most 31, and at most 18 for int64_t); false, v unchanged, beyond. Zero
// moves to any scale.
template <class I>
inline bool scale_up(I* v, int n, int limit) {
  if (n == 0 || *v == 0) return true;
  if (n >= limit || magnitude(*v) >= Mag<I>(kPow10.v[limit - n])) return false;
  *v *= I(kPow10.v[n]);
  return true;
}

// v / 10^n rounded half up on the magnitude (n > 0; |v| below 10^31, and
// n at most 18 for int64_t); zero, never negative, when nothing is left.
template <class I>
inline I scale_down(I v, int n) {
  if (n > kWideDigits) return 0;
  Mag<I> m = magnitude(v), d = Mag<I>(kPow10.v[n]);
  Mag<I> q = n == kWideDigits ? 0 : div_pow10(m, n);
  if (m - q * d >= d - (m - q * d)) ++q;  // half up: the first dropped digit is 5 or more
  return v < 0 ? -I(q) : I(q);
}

}  // namespace pd_scaled
