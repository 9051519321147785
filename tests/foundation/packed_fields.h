// Test helpers for packed-decimal fields: building a field from decimal
// text and reading it back, independently of the kernel under test.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/internal/com.h"

namespace packed {

inline uint8_t pos_nibble() { return com->com_pd_one[7] & 0x0F; }
inline uint8_t neg_nibble() { return com->com_pd_minus_one[7] & 0x0F; }

// Fills the common area with the given KIVO_PD_SIGNS ("" = unset).
inline void use_signs(const char* signs) {
  if (signs[0] == 0) {
    unsetenv("KIVO_PD_SIGNS");
  } else {
    setenv("KIVO_PD_SIGNS", signs, 1);
  }
  com_fill();
  unsetenv("KIVO_PD_SIGNS");
}

// A field of `len` bytes holding the decimal text `v` ("-" in front for a
// negative value, "-0" for a negative zero). Digits beyond the field are cut
// from the front.
inline std::vector<uint8_t> field(const std::string& v, int len) {
  bool neg = !v.empty() && v[0] == '-';
  std::string d = neg ? v.substr(1) : v;
  std::vector<uint8_t> f(size_t(len), 0);
  int cap = 2 * len - 1;
  int k = 0;  // digit index from the least significant
  for (int i = int(d.size()) - 1; i >= 0 && k < cap; --i, ++k) {
    uint8_t dig = uint8_t(d[size_t(i)] - '0');
    int pos = cap - 1 - k;  // nibble position from the front
    f[size_t(pos / 2)] |= uint8_t(pos % 2 == 0 ? dig << 4 : dig);
  }
  f[size_t(len - 1)] |= neg ? neg_nibble() : pos_nibble();
  return f;
}

// The decimal text of a field: digits without leading zeros ("0" for zero),
// "-" in front when the sign nibble is the negative one (so "-0" shows a
// negative zero).
inline std::string text(const uint8_t* f, int len) {
  std::string d;
  for (int i = 0; i < len; ++i) {
    d += char('0' + (f[i] >> 4));
    if (i < len - 1) d += char('0' + (f[i] & 0x0F));
  }
  size_t nz = d.find_first_not_of('0');
  d = nz == std::string::npos ? "0" : d.substr(nz);
  return ((f[len - 1] & 0x0F) == neg_nibble() ? "-" : "") + d;
}
inline std::string text(const std::vector<uint8_t>& f) { return text(f.data(), int(f.size())); }

}  // namespace packed
