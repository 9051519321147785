// A model of the conversion rules of SET between element types, written
// from the rules and not from the code: values are exact decimals
// (magnitude, sign, scale); packed results are rounded half up on the
// magnitude and must keep every significant digit; binary results are
// checked by magnitude; text into binary has its own ranges. The model
// builds the expected bytes itself and never calls the code under test.
#pragma once

#include <optional>
#include <string>

#include "ii_move_fixture.h"

namespace move_model {

using u128 = unsigned __int128;
using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------- the model

struct Num {
  bool neg = false;
  u128 mag = 0;
  int scale = 0;
};

inline u128 pow10(int n) {
  u128 p = 1;
  while (n-- > 0) p *= 10;
  return p;
}
inline int ndigits(u128 m) {
  int n = 0;
  for (; m != 0; m /= 10) ++n;
  return n;
}
// Decimal text ("-12.345", "" for zero) as a number.
inline Num parse(const std::string& s) {
  Num n;
  for (char c : s) {
    if (c == '-') n.neg = true;
    if (c == '.') n.scale = -1;
    if (c >= '0' && c <= '9') {
      n.mag = n.mag * 10 + u128(c - '0');
      if (n.scale < 0) --n.scale;
    }
  }
  n.scale = n.scale < 0 ? -n.scale - 1 : 0;
  return n;
}
// To another scale: more decimals multiply, fewer divide rounding half up
// on the magnitude.
inline Num rescale(Num n, int scale) {
  while (n.scale < scale) n.mag *= 10, ++n.scale;
  while (n.scale > scale) n.mag = (n.mag + 5) / 10, --n.scale;
  if (n.mag == 0) n.neg = false;
  return n;
}
// Packed bytes: 2*len-1 digits, then the sign nibble (12 positive, 13
// negative).
inline Bytes enc_pd(Num n, int len) {
  Bytes b(size_t(len), 0);
  u128 m = n.mag;
  int nib = 2 * len - 1;
  auto put = [&](int i, int v) {  // nibble i from the left
    b[size_t(i / 2)] = uint8_t(i % 2 == 0 ? (b[size_t(i / 2)] & 0x0F) | (v << 4) : (b[size_t(i / 2)] & 0xF0) | v);
  };
  for (int i = nib - 1; i >= 0; --i, m /= 10) put(i, int(m % 10));
  put(nib, n.neg && n.mag != 0 ? 13 : 12);
  return b;
}
inline Bytes enc_bin(int64_t v, int size) {
  Bytes b(static_cast<size_t>(size), 0);
  for (int i = 0; i < size; ++i) b[size_t(i)] = uint8_t(uint64_t(v) >> (8 * i));
  return b;
}
// Text read for a binary field: blanks before the number skipped, digits
// up to the field's count (integer digits and decimals), the next digit
// rounding the last one up when above 4; any other character ends it.
inline Num parse_for_bin(const std::string& s, int max_digits) {
  Num n;
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  int count = 0;
  bool in_dec = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      if (count == max_digits) {
        if (c > '4') n.mag += 1;
        break;
      }
      n.mag = n.mag * 10 + u128(c - '0');
      ++count;
      if (in_dec) ++n.scale;
    } else if (c == '-') {
      n.neg = true;
    } else if (c == '.') {
      in_dec = true;
    } else {
      break;
    }
  }
  return n;
}
inline int64_t sval(Num n) { return n.neg ? -int64_t(n.mag) : int64_t(n.mag); }

inline std::string name(const Elem& e) {
  std::string s(1, e.kind);
  s += std::to_string(e.len) + "," + std::to_string(e.dec) + (e.sgn ? "s" : "");
  return s;
}

// A value of a source element as its bytes; nullopt when it does not fit.
// A binary field holds the value: unsigned 0..255, 65535, 4294967295;
// signed -128..127, -32768..32767, -2147483648..2147483647.
inline bool bin_holds(const Elem& e, const Num& n) {
  u128 max = e.len == 1 ? (e.sgn ? 127 : 255) : e.len == 2 ? (e.sgn ? 32767 : 65535) : (e.sgn ? 2147483647u : 4294967295u);
  if (n.neg && !e.sgn) return false;
  return n.mag <= max + (n.neg ? 1 : 0);
}

inline std::optional<Bytes> source_bytes(const Elem& e, const std::string& v) {
  Num n = parse(v);
  switch (e.kind) {
    case 'A': {
      if (int(v.size()) > e.len) return std::nullopt;
      Bytes b(v.begin(), v.end());
      b.resize(size_t(e.len), ' ');
      return b;
    }
    case 'L':
      if (v != "1" && v != "0" && v != " ") return std::nullopt;
      return Bytes{uint8_t(v[0])};
    case 'B': {
      if (n.scale > e.dec) return std::nullopt;
      n = rescale(n, e.dec);
      if (!bin_holds(e, n)) return std::nullopt;
      return enc_bin(sval(n), e.len);
    }
    case 'P':
      if (n.scale > e.dec) return std::nullopt;
      n = rescale(n, e.dec);
      if (ndigits(n.mag) > 2 * e.len - 1) return std::nullopt;
      return enc_pd(n, e.len);
    case 'V': {
      if (ndigits(n.mag) > 15) return std::nullopt;
      Bytes b = enc_pd(n, 8);
      b.push_back(uint8_t(n.scale));
      return b;
    }
  }
  return std::nullopt;
}

// The source value as the number it holds.
inline Num source_num(const Elem& e, const std::string& v) {
  if (e.kind == 'B' || e.kind == 'P') return rescale(parse(v), e.dec);
  return parse(v);
}

struct Expect {
  uint32_t msg = 0;  // 0: stored
  Bytes bytes;       // the destination after the SET (when stored)
};

inline Expect err(uint32_t msg) { return Expect{msg, {}}; }

// A binary destination (conversions from numbers): the field's own range.
inline Expect to_bin_by_magnitude(const Elem& d, Num n) {
  n = rescale(n, d.dec);
  if (!bin_holds(d, n)) return err(300540);
  return Expect{0, enc_bin(sval(n), d.len)};
}
// A binary destination through the word of text conversions: the value
// must be a 32-bit word of the destination's signedness, then fit the
// compressed ranges (one byte -128..127 or up to 254, two bytes
// -32768..32767 or up to 65534, four bytes any word but all ones unsigned).
inline Expect to_bin_by_word(const Elem& d, Num n) {
  int64_t v = sval(n);
  if (d.sgn ? (v < INT32_MIN || v > INT32_MAX) : (v < 0 || v > int64_t(UINT32_MAX))) return err(300540);
  bool ok = d.len == 1 ? (d.sgn ? v >= -128 && v <= 127 : v <= 254)
          : d.len == 2 ? (d.sgn ? v >= -32768 && v <= 32767 : v <= 65534)
                       : (d.sgn || v != int64_t(UINT32_MAX));
  if (!ok) return err(300540);
  return Expect{0, enc_bin(v, d.len)};
}
inline Expect to_pd(const Elem& d, Num n) {
  n = rescale(n, d.dec);
  if (ndigits(n.mag) > 2 * d.len - 1) return err(300540);
  return Expect{0, enc_pd(n, d.len)};
}
// A packed variable keeps at most 15 significant digits, dropping
// decimals (rounded) to get there.
inline Expect to_var(Num n) {
  int over = ndigits(n.mag) - 15;
  if (over > 0) n = rescale(n, n.scale - std::min(over, n.scale));
  if (ndigits(n.mag) > 15) return err(300540);
  Bytes b = enc_pd(n, 8);
  b.push_back(uint8_t(n.scale));
  return Expect{0, b};
}

inline Expect model(const Elem& d, const Elem& s, const Bytes& src, const std::string& v) {
  Num n = source_num(s, v);
  bool nonzero = n.mag != 0;
  switch (d.kind) {
    case 'A': {
      Bytes b;
      if (s.kind == 'A') {
        b.assign(src.begin(), src.begin() + std::min(src.size(), size_t(d.len)));
      } else if (s.kind == 'L') {
        b.push_back(src[0] == '1' ? 'Y' : src[0] == '0' ? 'N' : ' ');
      } else {  // the number under its picture: no leading zeros but one, every decimal, "-" after
        std::string t;
        u128 ip = n.mag / pow10(s.dec), fp = n.mag % pow10(s.dec);
        for (; ip != 0; ip /= 10) t.insert(t.begin(), char('0' + int(ip % 10)));
        if (t.empty()) t = "0";
        if (s.dec > 0) {
          std::string f;
          for (int k = 0; k < s.dec; ++k, fp /= 10) f.insert(f.begin(), char('0' + int(fp % 10)));
          t += "." + f;
        }
        if (n.neg && n.mag != 0) t += "-";
        b.assign(t.begin(), t.begin() + std::min(t.size(), size_t(d.len)));
      }
      b.resize(size_t(d.len), ' ');
      return Expect{0, b};
    }
    case 'L':
      if (s.kind == 'L') return Expect{0, src};
      if (s.kind == 'A') {
        uint8_t c = src[0];
        return Expect{0, {uint8_t(c == ' ' ? ' ' : (c == '0' || c == 'n' || c == 'N') ? '0' : '1')}};
      }
      return Expect{0, {uint8_t(nonzero ? '1' : '0')}};
    case 'B':
      if (s.kind == 'A') {
        n = parse_for_bin(v, d.digits + d.dec);
        if (n.neg && !d.sgn) return err(100550);
        return to_bin_by_word(d, rescale(n, d.dec));
      }
      if (s.kind == 'L') return to_bin_by_word(d, Num{false, src[0] == '1' ? pow10(d.dec) : 0, d.dec});
      return to_bin_by_magnitude(d, n);
    case 'P':
      if (s.kind == 'L') return to_pd(d, Num{false, src[0] == '1' ? 1u : 0u, 0});
      return to_pd(d, n);
    case 'V':
      if (s.kind == 'V') return Expect{0, src};
      if (s.kind == 'L') return to_var(Num{false, src[0] == '1' ? 1u : 0u, 0});
      if (s.kind == 'B') {  // the binary's scale is kept
        Bytes b = enc_pd(n, 8);
        b.push_back(uint8_t(s.dec));
        return Expect{0, b};
      }
      return to_var(n);
  }
  return err(1);
}


// Values at the edges of the element forms; the number texts are also
// the values a text field gives to numbers (blank is zero).
inline const char* kValues[] = {"",        " ",      "0",         "1",          "-1",         "5",
                         "127",     "128",    "-127",      "-128",       "254",        "255",
                         "256",     "32767",  "-32768",    "65534",      "65535",      "65536",
                         "12.345",  "-12.345", "0.005",    "999.99",     "2147483647", "-2147483647",
                         "4294967295", "4294967296", "99999999999", "12345678901234.5678", "9999999.99"};

}  // namespace move_model
