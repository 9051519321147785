// Packed values to and from doubles, numeric text and the variable packed
// form (see pd.h). The arithmetic itself is pacdec's.
#include "foundation/internal/pd.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/internal/com.h"
#include "foundation/pacdec.h"

namespace {

uint8_t pos_sign() { return com->com_pd_one[7] & 0x0F; }
uint8_t neg_sign() { return com->com_pd_minus_one[7] & 0x0F; }

}  // namespace

double pd_to_float(const pd_ref* r) {
  const uint8_t* p = r->addr;
  int len = r->len;
  if (!pd_length_ok(len)) return 0;
  // The digits from the least significant one, nine at a time into an
  // integer; each group joins the sum with its weight (1, 10^9, 10^18...).
  double sum = 0;
  double weight = 1;
  uint32_t group = 0;
  uint32_t digit_weight = 1;
  int in_group = 0;
  for (int pos = 2 * len - 2; pos >= 0; --pos) {
    uint8_t d = pos % 2 == 0 ? p[pos / 2] >> 4 : p[pos / 2] & 0x0F;
    group += d * digit_weight;
    digit_weight *= 10;
    if (++in_group == 9) {
      // A group of zeros adds nothing, also where the weight of a long
      // field's leading groups has grown past the doubles.
      if (group != 0) sum += group * weight;
      weight *= 1e9;
      group = 0;
      digit_weight = 1;
      in_group = 0;
    }
  }
  if (group != 0) sum += group * weight;
  // One division by ten per decimal, each rounded: the value a stored
  // result is computed from does not depend on how a power of ten would be
  // formed.
  for (int dec = r->dec; dec > 0; --dec) sum /= 10;
  return (p[len - 1] & 0x0F) == neg_sign() ? -sum : sum;
}

int pd_from_float(pd_ref* r, double v) {
  if (!std::isfinite(v)) return 0;
  // The magnitude times 10^dec, rounded as printf rounds: its digits with
  // the point taken out.
  char buf[640];
  int n = std::snprintf(buf, sizeof buf, "%.*f", int(r->dec), std::fabs(v));
  if (n <= 0 || n >= int(sizeof buf)) return 0;
  char digits[640];
  int nd = 0;
  for (int i = 0; i < n; ++i) {
    if (buf[i] >= '0' && buf[i] <= '9' && !(nd == 0 && buf[i] == '0')) digits[nd++] = buf[i];
  }
  int len = r->len;
  if (nd > 2 * len - 1) return 0;
  bool neg = v < 0;
  uint8_t* p = r->addr;
  std::memset(p, 0, size_t(len));
  for (int k = 0; k < nd; ++k) {  // k-th digit from the right
    uint8_t d = uint8_t(digits[nd - 1 - k] - '0');
    int pos = 2 * len - 2 - k;  // nibble position from the front
    p[pos / 2] |= uint8_t(pos % 2 == 0 ? d << 4 : d);
  }
  p[len - 1] |= neg ? neg_sign() : pos_sign();
  r->neg = neg;
  return 1;
}

int32_t pd_var_bin(const uint8_t* var) {
  uint8_t v[kPdVarDigitLen];
  std::memcpy(v, var, kPdVarDigitLen);
  pd_shft(v, kPdVarDigitLen, -int32_t(var[kPdVarDigitLen]));
  if (pd_cmp(v, kPdVarDigitLen, com->com_pd_i32_min, 8) < 0) return INT32_MIN;
  if (pd_cmp(v, kPdVarDigitLen, com->com_pd_i32_max, 8) > 0) return INT32_MAX;
  return pd_cvb(v, kPdVarDigitLen);
}

namespace {

// The number automaton, read from the text's last character towards its
// first. State 0 is the error state, 1 the start; by what has been seen:
// 1 trailing blanks only, 2 digits, 5 digits and a point, 6 leading blanks,
// 7 a trailing sign, 10 and 11 digits after a trailing sign without and with
// a point, 3 and 4 a leading sign, 8 a point right after a trailing sign,
// 9 a point at the right end.
enum CharClass { kBlank, kDigit, kSign, kPoint };
constexpr uint8_t state_table[4][12] = {
    /* blank */ {0, 1, 6, 6, 6, 6, 6, 0, 0, 0, 6, 6},
    /* digit */ {0, 2, 2, 0, 0, 5, 0, 10, 11, 5, 10, 11},
    /* sign  */ {0, 7, 3, 0, 0, 4, 0, 0, 0, 0, 0, 0},
    /* point */ {0, 9, 5, 4, 0, 0, 0, 8, 0, 0, 11, 0},
};

}  // namespace

int pd_cva(const char* text, uint16_t len, char dp, pd_ref* r) {
  uint8_t* p = r->addr;
  int flen = r->len;
  if (!pd_length_ok(flen)) return 0;
  std::memset(p, 0, size_t(flen));
  p[flen - 1] = pos_sign();
  int state = 1;
  int budget = flen;      // high nibbles still free
  int cur = flen - 1;     // byte taking the next digit
  bool high_next = true;  // the next digit goes into a high nibble
  int count = 0;          // digits since the start or the point
  int decimals = 0;
  bool neg = false;
  for (int i = int(len) - 1; i >= 0; --i) {
    char c = text[i];
    CharClass cls;
    if (c == ' ') {
      cls = kBlank;
    } else if (c >= '0' && c <= '9') {
      cls = kDigit;
    } else if (c == '+' || c == '-') {
      cls = kSign;
    } else if (c == dp || c == char(com->com_dec_sep) || c == '.') {
      cls = kPoint;
    } else {
      return 0;
    }
    state = state_table[cls][state];
    if (state == 0) return 0;
    if (cls == kDigit) {
      if (budget == 0) return 0;
      uint8_t d = uint8_t(c - '0');
      if (high_next) {
        p[cur] |= uint8_t(d << 4);
        --cur;
        --budget;
      } else {
        p[cur] |= d;
      }
      high_next = !high_next;
      ++count;
    } else if (cls == kSign && c == '-') {
      p[flen - 1] = uint8_t((p[flen - 1] & 0xF0) | neg_sign());
      neg = true;
    } else if (cls == kPoint) {
      decimals = count;
      count = 0;
    }
  }
  r->dec = uint8_t(decimals);
  r->neg = neg;
  return 1;
}
