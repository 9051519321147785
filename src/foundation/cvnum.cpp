// Numeric edit masks: analysis of a mask, fitting it to an element, a
// number shown through the mask and a typed text read back.
//
// What holds:
// - Masks are kept in their internal form ("." "," "cr" "dr" "$"); the
//   session's separators, sign words and currency symbol are put in only
//   when text is shown and recognised only when text is read.
// - Every value goes through a 16-byte packed work value (31 digits), so
//   no intermediate result wraps; binary values are little-endian.
// - A value shown through a mask reads back as the same value: what the
//   output writes (signs, brackets, sign words, currency, separators) is
//   what the guided reading accepts.
// - Decimals typed beyond the element's decimals are rounded half up to
//   them, on every path (guided, free-form, free-form text fields); only a
//   value that then does not fit is refused (200120).
// - Output that does not fit shows "?" over the external length only.
#include "foundation/internal/cvnum.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "foundation/coding.h"
#include "foundation/internal/com.h"
#include "foundation/internal/cv.h"
#include "foundation/internal/cvlog.h"
#include "foundation/internal/os.h"
#include "foundation/pacdec.h"
#include "foundation/internal/pd.h"
#include "foundation/internal/ut.h"

namespace {

constexpr int kWork = 16;       // bytes of the packed work value
// Sixteen bytes hold 32 half-bytes, and the last one is the sign.
constexpr int kWorkDigits = 31;  // its digits
// A longer line counts as overflow in itoe_value even when the external field has room for it.
constexpr size_t kOutMax = 80;   // longest output line

// Region marks of the mask characters.
constexpr uint8_t kRegSep = 0;     // "_"
// This is no index into the region counts or the output texts, which end at 4, so code that walks
// the regions must test for it first.
constexpr uint8_t kRegDigits = 5;  // the digit block

// The characters differ in what an unused position shows: "9" is taken out, "8" shows a blank, and
// "*" and "0" show themselves (see fill_block).
bool is_kind(uint8_t c) { return c == '9' || c == '8' || c == '*' || c == '0'; }
// Kind order of digit positions: "9" and "8" (in either order, as in
// "899.99"), then "*", then "0"; the decimals mirror it.
int int_rank(uint8_t c) { return c == '9' || c == '8' ? 0 : c == '*' ? 1 : 2; }
// Decimals run "0", "*", then "9" or "8", so ".09" is accepted and ".90" is refused, just as "90"
// is accepted before the point and "09" is not.
int dec_rank(uint8_t c) { return c == '0' ? 0 : c == '*' ? 1 : 2; }
bool is_word(const uint8_t* m, int i, int len, uint8_t first) {
  return m[i] == first && i + 1 < len && m[i + 1] == 'r';
}

// The analysis of a mask: counts and flags of the numeric area plus the
// region of every character.
struct Mask {
  // Points into the caller's conversion block and is not owned. It must be set again whenever an
  // analysis is copied for another block.
  const uint8_t* m = nullptr;
  int len = 0;
  bool keep = false;
  uint8_t reg[kCnvMaskLen] = {};
  int regions[5] = {};  // characters of regions 1..4
  int int_pos = 0, dec_pos = 0;
  bool dp = false, thou = false, trail = false;
  // sign_state is 0 for no sign, 1 for a plus, minus or sign word, and 2 for a closed pair of
  // brackets. cur is 0 for no currency symbol, 1 for one, and 2 for one on each side of the
  // digits.
  int sign_state = 0, cur = 0;
  int block_start = -1, block_end = -1;  // the digit block [start, end)
  int dp_at = -1;                        // index of the decimal point
};

// Walks the mask once while the region moves from 1 to 4: text before "_", text between it and the
// digits, text after the digits, and the trailing part. For "-999.99" the sign ends in region 2,
// the block is [1, 7), dp_at is 4, and there are 3 integer and 2 decimal positions. On false, k
// may be partly filled.
bool analyse(const uint8_t* m, int len, bool keep, Mask* k) {
  *k = Mask{};
  k->m = m;
  k->len = len;
  k->keep = keep;
  int region = 1;
  bool seen_us = false, digits = false, cur_before = false, cur_after = false;
  uint8_t open = 0;
  int i = 0;
  while (i < len) {
    uint8_t c = m[i];
    int n = 1;
    if (c == '$') {
      if (!digits) {
        if (k->cur > 0) return false;
        k->cur = 1;
        cur_before = true;
      } else {
        if (cur_after) return false;
        k->cur = cur_before ? 2 : 1;
        cur_after = true;
      }
    } else if (c == '(' || c == '<') {
      // An opening bracket must come before the digits and cannot be combined with a plain sign or
      // with another open bracket.
      if (k->sign_state == 1 || open || digits) return false;
      open = c;
    } else if (c == ')' || c == '>') {
      if (open != (c == ')' ? '(' : '<') || !digits) return false;
      if (keep) region = 4;
      k->sign_state = 2;
      open = 0;
    } else if (c == '+' || c == '-' || is_word(m, i, len, 'c') || is_word(m, i, len, 'd')) {
      if (k->sign_state != 0 || open) return false;
      // With kept positions a sign after the digits starts the trailing region, where mskcpy
      // writes a blank for it when the value is not negative.
      if (keep && region == 3) {
        region = 4;
        k->trail = true;
      }
      k->sign_state = 1;
      n = (c == 'c' || c == 'd') ? 2 : 1;
    } else if (c == '_') {
      // The separator writes nothing itself. The first ends region 1, one after the digits opens
      // region 4, and one anywhere else is refused.
      if (region == 1) {
        region = 2;
        seen_us = true;
      } else if (region == 3) {
        region = 4;
      } else {
        return false;
      }
      k->reg[i++] = kRegSep;
      // A point opens the block only when a digit position follows, as in ".99"; any other point
      // is ordinary text of its region.
      continue;
    } else if (is_kind(c) || (c == '.' && i + 1 < len && is_kind(m[i + 1]))) {
      if (region > 2 || digits) return false;
      // Without a "_" before the digits there is no separate leading region, so what was counted
      // as region 1 is moved to region 2.
      if (!seen_us) {
        for (int j = 0; j < i; ++j)
          if (k->reg[j] == 1) k->reg[j] = 2;
        k->regions[2] += k->regions[1];
        k->regions[1] = 0;
        region = 2;
      }
      int j = i, rank = -1, group = 0;
      bool sep = false;
      while (j < len) {
        if (is_kind(m[j])) {
          if (int_rank(m[j]) < rank) return false;
          rank = int_rank(m[j]);
          ++k->int_pos;
          // Once a comma has been seen each group must have exactly three positions, while the
          // first may have any length: "9,999" and "9999,999" pass, "99,99" does not.
          if (sep && ++group > 3) return false;
          ++j;
        } else if (m[j] == ',' && k->int_pos > 0) {
          if (sep && group != 3) return false;
          sep = true;
          k->thou = true;
          group = 0;
          ++j;
        } else {
          break;
        }
      }
      if (sep && group != 3) return false;
      if (j + 1 < len && m[j] == '.' && is_kind(m[j + 1])) {
        k->dp = true;
        k->dp_at = j++;
        int drank = -1;
        while (j < len && is_kind(m[j])) {
          if (dec_rank(m[j]) < drank) return false;
          drank = dec_rank(m[j]);
          ++k->dec_pos;
          ++j;
        }
      }
      for (int p = i; p < j; ++p) k->reg[p] = kRegDigits;
      k->block_start = i;
      k->block_end = j;
      digits = true;
      region = 3;
      i = j;
      continue;
    }
    for (int p = 0; p < n && i + p < len; ++p) k->reg[i + p] = uint8_t(region);
    k->regions[region] += n;
    i += n;
  }
  return open == 0 && digits && k->int_pos + k->dec_pos <= kWorkDigits * 2;
}

// The analyses of the masks shown last: a report shows the same few masks
// on every line. An entry is the analysis of its mask's bytes, length and
// keep flag, which are all analyse reads.
struct KnownMask {
  uint8_t bytes[kCnvMaskLen];
  // A mask length is a byte and never negative, so an entry that is still unused cannot match.
  int len = -1;
  bool keep = false;
  Mask k;
};
KnownMask g_known[4];
// Counts the analyses stored so far; its remainder picks the entry to replace, so the oldest entry
// goes first.
unsigned g_known_next = 0;

Mask mask_of(const uint8_t* cnv) {
  const uint8_t* m = cnv + cnv_off::num_mask;
  const int len = cnv[cnv_off::num_mask_len];
  const bool keep = cnv[cnv_off::num_keep] != 0;
  Mask k;
  if (len > int(kCnvMaskLen)) {
    analyse(m, len, keep, &k);
    return k;
  }
  for (const KnownMask& e : g_known) {
    if (e.len == len && e.keep == keep && std::memcmp(e.bytes, m, size_t(len)) == 0) {
      k = e.k;
      // The stored analysis still points at the mask it was made from, whose block may be gone;
      // the copy has to point at this caller's bytes, which are the same.
      k.m = m;
      return k;
    }
  }
  analyse(m, len, keep, &k);
  KnownMask& e = g_known[g_known_next++ % std::size(g_known)];
  std::memcpy(e.bytes, m, size_t(len));
  e.len = len;
  e.keep = keep;
  e.k = k;
  return k;
}

// --- packed work values -------------------------------------------------

std::string_view cur_sym() {
  size_t n = std::min<size_t>(com->com_cur_sym_len, 3);
  return n ? std::string_view(reinterpret_cast<const char*>(com->com_cur_sym), n) : std::string_view("$");
}

// The sign half-bytes are taken from the session's packed constants for 1 and -1, whose last byte
// holds the sign in its low half.
uint8_t pos_nibble() { return com->com_pd_one[7] & 0x0F; }
uint8_t neg_nibble() { return com->com_pd_minus_one[7] & 0x0F; }

// Only the exact negative sign counts; a value with any other sign half-byte is treated as
// positive.
bool pd_is_neg(const uint8_t* w, int len) { return (w[len - 1] & 0x0F) == neg_nibble(); }

// Digit r from the right (0 = least significant).
uint8_t& nib_byte(uint8_t* w, int len, int r) { return w[len - 1 - (r + 1) / 2]; }

// Expects digit characters only. "123" in two bytes becomes 12 and then 3 with the sign; an empty
// text gives zero. Digits beyond the 2 * len - 1 that fit are dropped from the left without
// notice, so callers must check the count.
void pd_of_digits(uint8_t* w, int len, std::string_view d, bool neg) {
  std::memset(w, 0, size_t(len));
  int n = int(d.size());
  for (int r = 0; r < n && r < 2 * len - 1; ++r) {
    uint8_t v = uint8_t(d[size_t(n - 1 - r)] - '0');
    uint8_t& b = nib_byte(w, len, r);
    b = (r % 2 == 0) ? uint8_t((b & 0x0F) | (v << 4)) : uint8_t((b & 0xF0) | v);
  }
  w[len - 1] = uint8_t((w[len - 1] & 0xF0) | (neg ? neg_nibble() : pos_nibble()));
}

// The digits of a packed value of len bytes into out (room for 2 * len),
// most significant first, without leading zeros (none for zero); their count.
size_t digits_into(const uint8_t* w, int len, char* out) {
  size_t n = 0;
  int lead = 0;  // leading zero bytes hold no digit
  while (lead < len - 1 && w[lead] == 0) ++lead;
  // Starts at the high half of the first byte that is not zero. Skipping whole bytes cannot lose a
  // digit, and a remaining leading zero is left out in the loop.
  for (int r = 2 * (len - 1 - lead); r >= 0; --r) {
    uint8_t b = w[len - 1 - (r + 1) / 2];
    uint8_t v = (r % 2 == 0) ? uint8_t(b >> 4) : uint8_t(b & 0x0F);
    // Keeps the output a digit even when the field holds half-bytes that are not decimal.
    if (v > 9) v = 9;
    if (n != 0 || v != 0) out[n++] = char('0' + v);
  }
  return n;
}

// The same as a string ("" for zero).
std::string digits_of(const uint8_t* w, int len) {
  std::string s(size_t(2 * std::max(len, 1)), '\0');
  s.resize(digits_into(w, len, s.data()));
  return s;
}

void pd_of_int(uint8_t* w, int64_t v) {
  bool neg = v < 0;
  // The magnitude is formed in unsigned arithmetic, because negating the smallest 64-bit value as
  // a signed number would overflow. Twenty characters hold the largest unsigned 64-bit value.
  uint64_t mag = neg ? uint64_t(0) - uint64_t(v) : uint64_t(v);
  char d[20];
  size_t n = sizeof d;
  for (; mag != 0; mag /= 10) d[--n] = char('0' + mag % 10);
  pd_of_digits(w, kWork, std::string_view(d + n, sizeof d - n), neg);
}

// Digit bytes of a variable packed field of the given length (its last
// byte is the scale).
int var_digit_bytes(int int_len) { return std::min(int_len - 1, kPdVarDigitLen); }

// --- output -------------------------------------------------------------

// A text of an edit built in place. What one value's edit writes stays
// within it: a mask of at most 255 characters writes at most 3 for each,
// and the spaces put back for removed positions are at most one each.
class EditText {
 public:
  void add(char c) {
    if (n_ < kRoom) b_[n_++] = c;
  }
  void add(std::string_view t) {
    const size_t m = std::min(t.size(), kRoom - n_);
    std::memcpy(b_ + n_, t.data(), m);
    n_ += m;
  }
  void fill(size_t count, char c) {
    const size_t m = std::min(count, kRoom - n_);
    std::memset(b_ + n_, c, m);
    n_ += m;
  }
  // The view refers to this object's own buffer, so it must not outlive the object.
  std::string_view view() const { return {b_, n_}; }

 private:
  static constexpr size_t kRoom = 2048;
  char b_[kRoom];
  size_t n_ = 0;
};

struct Out {
  EditText text[5];  // regions 1..4
  int nothing2 = 0;  // region 2 signs that wrote nothing
};

bool cur_shown(const Mask& k, int region) {
  // With a symbol on both sides at most one is shown, chosen by com_cur_opt: 0 takes the one
  // before the digits, 1 the one after.
  if (k.cur != 2) return true;
  bool before = region <= 2;
  return before ? com->com_cur_opt == 0 : com->com_cur_opt == 1;
}

std::string sym(const uint8_t* s, size_t n) { return std::string(reinterpret_cast<const char*>(s), n); }
std::string_view sym_view(const uint8_t* s, size_t n) { return {reinterpret_cast<const char*>(s), n}; }

// Writes the mask item at i of the given region; returns the characters
// consumed (2 for a sign word).
int mskcpy(EditText& out, const Mask& k, int i, int region, bool neg, int* nothing) {
  uint8_t c = k.m[i];
  if (c == '$') {
    if (cur_shown(k, region)) out.add(cur_sym());
    return 1;
  }
  if (is_word(k.m, i, k.len, 'c') || is_word(k.m, i, k.len, 'd')) {
    // The mask's word is the one for negative values, and the opposite word marks the others: "cr"
    // shows the CR word for -5 and the DR word for 5, while "dr" does the reverse. read_item
    // decodes it the same way.
    bool cr = (c == 'c') == neg;
    out.add(sym_view(cr ? com->com_wrd_cr : com->com_wrd_dr, 2));
    return 2;
  }
  if (c == '+') {
    out.add(neg ? '-' : '+');
    return 1;
  }
  if (c == '-' || c == '(' || c == ')' || c == '<' || c == '>') {
    if (neg) {
      out.add(char(c));
    } else if (region == 1 || region == 4 || (region == 2 && !k.keep) || (region == 3 && k.keep)) {
      out.add(' ');
    } else if (region == 2) {
      ++*nothing;
    }
    return 1;
  }
  out.add(c == '.' ? char(cv_dec_sep()) : char(c));
  return 1;
}

// The digit block for the integer text (an optional "-" and the integer
// digits) and the decimal digits; counts removed positions.
void fill_block(const Mask& k, std::string_view itxt, std::string_view ddig, int* removed, EditText* out) {
  EditText& d = *out;
  // The integer text is right-aligned in the mask's positions. With "99,999.99" and the texts "12"
  // and "50", three positions are unused; they and the comma are removed, giving "12.50" and a
  // count of 4. The caller must have checked that the text fits, or unused would be negative.
  int unused = k.int_pos - int(itxt.size());
  int p = 0, q = 0;
  bool started = false, decimals = false;
  for (int i = k.block_start; i < k.block_end; ++i) {
    uint8_t c = k.m[i];
    if (i == k.dp_at) {
      d.add(char(cv_dec_sep()));
      decimals = true;
    } else if (c == ',') {
      // Reading one character ahead is within the block, since analyse accepts a comma only with
      // three digit positions after it. A comma before the first digit follows the kind of the
      // position after it.
      uint8_t next = k.m[i + 1];
      if (started || next == '0') d.add(char(cv_thou_sep()));
      else if (next == '8') d.add(' ');
      else if (next == '*') d.add('*');
      else ++*removed;
    } else if (decimals) {
      if (q < int(ddig.size())) d.add(ddig[size_t(q)]);
      else if (c == '9') ++*removed;
      else d.add(c == '8' ? ' ' : char(c));
      ++q;
    } else {
      if (p < unused) {
        if (c == '9') ++*removed;
        else d.add(c == '8' ? ' ' : char(c));
      } else {
        char ch = itxt[size_t(p - unused)];
        d.add(ch);
        // A "-" does not count as a digit, so no separator follows it directly: -123 under "9,999"
        // shows "-123", not "-,123".
        if (ch != '-') started = true;
      }
      ++p;
    }
  }
}

// The shared way out for a value that cannot be shown; it returns 0 so that callers can return its
// result directly.
int overflow(uint8_t* cnv) {
  cv_fill_ext(cnv, '?');
  cv_set_status(cnv, kCvNumOverflow);
  return 0;
}

// Loads the internal value into a 16-byte packed work value; its scale out.
bool load_value(const uint8_t* cnv, const uint8_t* v, uint8_t* w, int* scale) {
  using namespace cnv_off;
  // Binary and packed fields store a scaled whole number: 1234 with num_dec 2 stands for 12.34. A
  // variable packed field carries its own scale instead, which replaces num_dec below.
  int len = get_le16(cnv + int_len);
  *scale = cnv[num_dec];
  switch (cnv[num_subtype]) {
    case kNumS8: pd_of_int(w, int8_t(v[0])); return true;
    case kNumU8: pd_of_int(w, v[0]); return true;
    case kNumS16: pd_of_int(w, get_le16s(v)); return true;
    case kNumU16: pd_of_int(w, get_le16(v)); return true;
    case kNumS32: pd_of_int(w, get_le32s(v)); return true;
    case kNumU32: pd_of_int(w, get_le32(v)); return true;
    case kNumPacked:
      if (len < 1 || !pd_set(w, kWork, v, std::min(len, kWork))) {
        os_fault("CVNUM.C", __LINE__, "num_itoe() - pd_set failed");
        return false;
      }
      return true;
    case kNumPackedV: {
      int nb = var_digit_bytes(len);
      if (nb < 1 || !pd_set(w, kWork, v, nb)) {
        os_fault("CVNUM.C", __LINE__, "num_itoe() - pd_set failed");
        return false;
      }
      *scale = v[nb];
      // A zero takes the mask's number of decimals, whatever scale was stored with it, so it needs
      // no shift and shows the decimals the mask asks for.
      if (digits_of(w, kWork).empty()) *scale = cnv[num_dec_pos];
      return true;
    }
    default: return false;
  }
}

bool is_null_value(const uint8_t* cnv, const uint8_t* v) {
  using namespace cnv_off;
  if (!cnv[num_null]) return false;
  const uint8_t* nv = cv_addr_get(get_le32(cnv + null_addr));
  if (nv == nullptr) return false;
  int len = get_le16(cnv + int_len);
  if (cnv[num_subtype] == kNumPackedV) {
    int nb = var_digit_bytes(len);
    // The scale byte must be equal, and the digits are then compared as packed numbers; the other
    // subtypes are compared byte by byte.
    return nb >= 1 && v[nb] == nv[nb] && pd_cmp(v, nb, nv, nb) == 0;
  }
  return std::memcmp(v, nv, size_t(len)) == 0;
}

void show(uint8_t* cnv, std::string_view s) {
  uint8_t* ext = cv_ext(cnv);
  if (ext == nullptr) return;
  size_t n = get_le16(cnv + cnv_off::ext_len);
  // Clears the whole field first, so that a shorter text leaves nothing of the old one. A longer
  // text is cut, which is why itoe_value checks the length beforehand.
  std::memset(ext, ' ', n);
  std::memcpy(ext, s.data(), std::min(n, s.size()));
}

int itoe_value(uint8_t* cnv, const uint8_t* v) {
  using namespace cnv_off;
  uint8_t w[kWork];
  int scale = 0;
  if (!load_value(cnv, v, w, &scale)) return overflow(cnv);
  if (is_null_value(cnv, v)) {
    show(cnv, "");
    return 1;
  }
  Mask k = mask_of(cnv);
  if (k.block_start < 0) return overflow(cnv);
  // Surplus decimals are shifted out before anything is split into digits. When the value has
  // fewer decimals than the mask, fill_block deals with the positions left over.
  if (scale > k.dec_pos) {
    if (!pd_shft(w, kWork, -(scale - k.dec_pos))) return overflow(cnv);
    scale = k.dec_pos;
  }
  // The digits with zeros before them up to the scale's and one integer
  // digit (a scale is a byte), and a "-" before them.
  char dig[1 + 256 + 2 * kWork];
  // The digits go to the very end of the buffer, which leaves room in front for the zeros of a
  // scale of up to 255 and for a "-".
  const size_t nd = digits_into(w, kWork, dig + (sizeof dig - 2 * kWork));
  // Zero is never negative, whatever its sign half-byte says, so no sign is shown for it. As this
  // is tested after the shift, it also covers a value whose shown digits are all zero.
  bool neg = pd_is_neg(w, kWork) && nd != 0;
  if (nd == 0 && cnv[num_bwz]) {
    show(cnv, "");
    return 1;
  }
  // The value 5 with scale 2 has one digit; one zero is added, giving decimals "05" and an empty
  // integer text. A zero with scale 0 still gets one digit, "0".
  size_t sig = std::max<size_t>({nd, 1, size_t(scale)});
  char* first = dig + (sizeof dig - 2 * kWork) - (sig - nd);
  std::memset(first, '0', sig - nd);
  // The integer text: an optional "-" and the integer digits.
  const size_t ilen = sig - size_t(scale);
  std::string_view ddig(first + ilen, size_t(scale));
  // If the mask has no sign, the "-" uses up an integer position: under "999" the value -12 fits,
  // but -123 overflows.
  const bool minus = neg && k.sign_state == 0;
  if (minus) *--first = '-';
  std::string_view itxt(first, ilen + (minus ? 1 : 0));
  if (int(itxt.size()) > k.int_pos) return overflow(cnv);

  Out o;
  int removed = 0;
  EditText block;
  for (int i = 0; i < k.len;) {
    uint8_t r = k.reg[i];
    if (r == kRegSep) {
      ++i;
    } else if (r == kRegDigits) {
      fill_block(k, itxt, ddig, &removed, &block);
      i = k.block_end;
    } else {
      int unused = 0;  // a sign writes nothing elsewhere only in region 3, which is not re-aligned
      i += mskcpy(o.text[r], k, i, r, neg, r == 2 ? &o.nothing2 : &unused);
    }
  }
  EditText line;
  line.add(o.text[1].view());
  // The removed positions go back in so that the digits keep their columns: before or after the
  // region 2 text, depending on cv_200_behavior, when positions are kept, and otherwise behind the
  // digits and their region 3 text.
  if (k.keep && cv_200_behavior) line.fill(size_t(removed + o.nothing2), ' ');
  line.add(o.text[2].view());
  if (k.keep && !cv_200_behavior) line.fill(size_t(removed + o.nothing2), ' ');
  line.add(block.view());
  line.add(o.text[3].view());
  if (!k.keep) line.fill(size_t(removed), ' ');
  line.add(o.text[4].view());
  std::string_view text = line.view();
  size_t used = text.size();
  while (used > 0 && text[used - 1] == ' ') --used;
  size_t ext_len = get_le16(cnv + cnv_off::ext_len);
  // Trailing blanks were not counted in used, so a line that exceeds the field only by blanks is
  // still shown.
  if (used > ext_len || used > kOutMax) return overflow(cnv);
  show(cnv, text);
  return 1;
}

// --- input --------------------------------------------------------------

struct Typed {
  // What was read from a text, before it is judged. ddig keeps its trailing zeros, because its
  // length is the number of decimals typed.
  std::string idig, ddig;
  bool minus = false, plus = false, open = false, closed = false;
  uint8_t bracket = 0;
};

// A cursor over the typed text, which it does not own. word moves it only on a complete match, so
// the caller can try another word at the same place.
struct Reader {
  const uint8_t* t;
  size_t n, pos = 0;
  void blanks() {
    while (pos < n && t[pos] == ' ') ++pos;
  }
  bool at(uint8_t c) const { return pos < n && t[pos] == c; }
  bool word(const uint8_t* w, size_t len) {
    if (pos + len > n) return false;
    for (size_t i = 0; i < len; ++i)
      if (std::toupper(t[pos + i]) != std::toupper(w[i])) return false;
    pos += len;
    return true;
  }
  bool digits(std::string* out, bool thou) {
    size_t start = out->size();
    while (pos < n) {
      if (t[pos] >= '0' && t[pos] <= '9') {
        // Digits are added to what out already holds. A thousands separator is skipped only after
        // a digit and before three more: "1,234" gives "1234", while "1,23" stops at the
        // separator.
        out->push_back(char(t[pos++]));
      } else if (thou && t[pos] == cv_thou_sep() && out->size() > start && pos + 3 < n &&
                 std::all_of(t + pos + 1, t + pos + 4, [](uint8_t c) { return c >= '0' && c <= '9'; })) {
        ++pos;
      } else {
        break;
      }
    }
    return out->size() > start;
  }
};

// One mask item outside the digits; false when the text does not match.
bool read_item(Reader& r, const Mask& k, int i, Typed* ty, int* consumed) {
  uint8_t c = k.m[i];
  *consumed = 1;
  // A blank in the mask requires nothing, since blanks in the text are skipped before each of the
  // other items and before the digits.
  if (c == ' ') return true;
  r.blanks();
  static const uint8_t kCr[2] = {'C', 'R'}, kDr[2] = {'D', 'R'};
  if (is_word(k.m, i, k.len, 'c') || is_word(k.m, i, k.len, 'd')) {
    *consumed = 2;
    bool neg_is_cr = c == 'c';
    // Both the session's words and plain CR and DR are accepted, in either case. With neither
    // present the sign stays as it was, because the word is optional.
    if (r.word(com->com_wrd_cr, 2) || r.word(kCr, 2)) ty->minus = ty->minus || neg_is_cr;
    else if (r.word(com->com_wrd_dr, 2) || r.word(kDr, 2)) ty->minus = ty->minus || !neg_is_cr;
    return true;
  }
  switch (c) {
    // The currency symbol, signs and brackets may be left out of the text; the literals handled
    // further down may not.
    case '$':
      r.word(reinterpret_cast<const uint8_t*>(cur_sym().data()), cur_sym().size());
      return true;
    case '-':
    case '+':
      if (r.at('-')) {
        ty->minus = true;
        ++r.pos;
      } else if (c == '+' && r.at('+')) {
        ty->plus = true;
        ++r.pos;
      }
      return true;
    case '(':
    case '<':
      if (r.at(c)) {
        ty->open = true;
        ty->bracket = c;
        ++r.pos;
      }
      return true;
    case ')':
    case '>':
      if (r.at(c)) {
        // A closing bracket needs its own kind of opening bracket before it; an opening one left
        // unclosed is found at the end of the reading.
        if (!ty->open || ty->bracket != (c == ')' ? '(' : '<')) return false;
        ty->closed = true;
        ++r.pos;
      }
      return true;
    case '.':
      if (!r.at(cv_dec_sep())) return false;
      ++r.pos;
      return true;
    default:
      if (!r.at(c)) return false;
      ++r.pos;
      return true;
  }
}

// Follows the mask item by item and treats the digit block as one step. The text must be used up
// at the end, apart from blanks, and its brackets must be paired. On false, ty may hold parts
// already read.
bool guided(const Mask& k, const uint8_t* t, size_t n, Typed* ty) {
  Reader r{t, n};
  for (int i = 0; i < k.len;) {
    uint8_t reg = k.reg[i];
    int used = 1;
    if (reg == kRegDigits) {
      // Unused positions shown as "*" (and separators among them).
      r.blanks();
      while (r.at('*') || (r.at(cv_thou_sep()) && ty->idig.empty())) ++r.pos;
      r.digits(&ty->idig, k.thou);
      // Leading zeros count as well, so the limit is on the positions typed and not on the size of
      // the value.
      if (int(ty->idig.size()) > k.int_pos) return false;
      if (k.dp && r.at(cv_dec_sep())) {
        ++r.pos;
        // The number of decimals is not held against the mask here; num_etoi rounds the surplus or
        // refuses the value.
        r.digits(&ty->ddig, false);
        while (r.at('*')) ++r.pos;
      }
      // A text such as "-12" under the mask "999" ends here, as the mask has no item for the sign;
      // num_etoi then tries free_form, which reads it.
      if (ty->idig.empty() && ty->ddig.empty()) return false;
      i = k.block_end;
      continue;
    }
    if (reg != kRegSep && !read_item(r, k, i, ty, &used)) return false;
    i += used;
  }
  r.blanks();
  return r.pos == n && ty->open == ty->closed;
}

bool free_form(const Mask& k, const uint8_t* t, size_t n, Typed* ty) {
  *ty = Typed{};
  // Uses only the integer positions of the mask. One sign is allowed, before or after the digits
  // but not both, so "12-" is read as -12, and "(5)" as -5. Thousands separators are not accepted.
  Reader r{t, n};
  r.blanks();
  bool sign = false;
  if (r.at('+') || r.at('-')) {
    (r.at('-') ? ty->minus : ty->plus) = true;
    sign = true;
    ++r.pos;
  } else if (r.at('(') || r.at('<')) {
    ty->open = true;
    ty->bracket = t[r.pos++];
  }
  r.blanks();
  r.digits(&ty->idig, false);
  if (int(ty->idig.size()) > k.int_pos) return false;
  if (r.at(cv_dec_sep())) {
    ++r.pos;
    r.digits(&ty->ddig, false);
  }
  if (ty->idig.empty() && ty->ddig.empty()) return false;
  if (!sign) {
    if (ty->open && r.at(ty->bracket == '(' ? ')' : '>')) {
      ty->closed = true;
      ++r.pos;
    } else if (!ty->open && (r.at('+') || r.at('-'))) {
      (r.at('-') ? ty->minus : ty->plus) = true;
      ++r.pos;
    }
  }
  r.blanks();
  return r.pos == n && ty->open == ty->closed;
}

int refuse(uint8_t* cnv, uint32_t status) {
  cv_set_status(cnv, status);
  return 0;
}

// Stores the work value w (scale `typed` for a variable packed field) into
// v; a status other than 1 when it is out of the subtype's range.
uint32_t store_value(const uint8_t* cnv, uint8_t* v, const uint8_t* w, int typed) {
  using namespace cnv_off;
  int len = get_le16(cnv + int_len);
  std::string dig = digits_of(w, kWork);
  bool neg = pd_is_neg(w, kWork) && !dig.empty();
  uint8_t sub = cnv[num_subtype];
  if (sub >= kNumS8 && sub <= kNumU32) {
    // Any number of 18 digits fits in 64 bits, so the conversion below cannot overflow, and a
    // longer one is far outside the 32-bit ranges anyway.
    if (dig.size() > 18) return neg ? kCvNumTooSmall : kCvNumTooLarge;
    int64_t mag = dig.empty() ? 0 : std::stoll(dig);
    int64_t val = neg ? -mag : mag;
    // Both tables are indexed by the subtype, with entry 0 unused. They depend on the binary
    // subtypes being numbered 1 to 6, from 8 to 32 bits, each signed one before its unsigned one.
    static constexpr int64_t kMin[] = {0, -128, 0, -32768, 0, INT32_MIN, 0};
    static constexpr int64_t kMax[] = {0, 127, 255, 32767, 65535, INT32_MAX, UINT32_MAX};
    if (val > kMax[sub]) return kCvNumTooLarge;
    if (val < kMin[sub]) return kCvNumTooSmall;
    if (sub <= kNumU8) v[0] = uint8_t(val);
    else if (sub <= kNumU16) put_le16(v, uint16_t(val));
    else put_le32(v, uint32_t(val));
    return kCvOk;
  }
  if (sub == kNumPacked) {
    if (neg && !cnv[num_signed]) return kCvNumTooSmall;
    if (len < 1 || len > kWork || !pd_set(v, len, w, kWork)) return kCvNumTooLarge;
    return kCvOk;
  }
  if (sub == kNumPackedV) {
    int nb = var_digit_bytes(len);
    if (nb < 1 || !pd_set(v, nb, w, kWork)) return kCvNumTooLarge;
    // The field keeps the decimals as typed: 12.5 is stored as the digits 125 with scale 1. That
    // is why num_etoi does not shift such a value.
    v[nb] = uint8_t(typed);
    return kCvOk;
  }
  os_fault("CVNUM.C", __LINE__, "cvnum.c, num_etoi entered default in switch");
  return kCvNumTooLarge;
}

// Clears the value to the zero of its subtype.
void store_zero(const uint8_t* cnv, uint8_t* v) {
  int len = get_le16(cnv + cnv_off::int_len);
  uint8_t sub = cnv[cnv_off::num_subtype];
  if (sub == kNumPacked || sub == kNumPackedV) {
    // A packed zero needs its sign half-byte, so clearing the bytes would not do. The scale byte
    // of a variable field is set to 0 separately.
    int nb = sub == kNumPacked ? std::min(len, kWork) : var_digit_bytes(len);
    if (nb >= 1) pd_of_digits(v, nb, "", false);
    if (sub == kNumPackedV && nb >= 1) v[nb] = 0;
  } else {
    std::memset(v, 0, size_t(std::min(len, 4)));
  }
}

}  // namespace

int cv_pd_of_digits(uint8_t* w, int len, const std::string& d, bool neg) {
  if (!pd_length_ok(len)) return 0;
  pd_of_digits(w, len, d, neg);
  return 1;
}
std::string cv_pd_digits(const uint8_t* w, int len) { return digits_of(w, len); }
bool cv_pd_neg(const uint8_t* w, int len) { return pd_length_ok(len) && pd_is_neg(w, len); }

// A session separator that is not set, and so is a zero byte, falls back to the point here and to
// the comma for thousands.
uint8_t cv_dec_sep() { return com->com_dec_sep ? com->com_dec_sep : '.'; }
uint8_t cv_thou_sep() { return com->com_thou_sep ? com->com_thou_sep : ','; }

int cv_num_msk(uint8_t* cnv) {
  using namespace cnv_off;
  // The counts of the analysis; the keep-positions, dynamic, blank-when-zero
  // and zero-suppress flags belong to the field and stay.
  std::memset(cnv + num_dig_pos, 0, num_dec_pos + 1 - num_dig_pos);
  // Each clear runs over a whole stretch of neighbouring fields, so it relies on their order in
  // the block: a field placed between these offsets would be wiped as well.
  std::memset(cnv + num_sign_state, 0, num_regions + 4 - num_sign_state);
  cnv[num_trail_sign] = 0;
  Mask k;
  bool ok = analyse(cnv + num_mask, std::min<int>(cnv[num_mask_len], int(kCnvMaskLen)), cnv[num_keep] != 0, &k);
  // The counts have already been cleared, so a refused mask leaves zeros and not the figures of
  // the mask before it.
  if (!ok) return 0;
  cnv[num_dig_pos] = uint8_t(k.int_pos + k.dec_pos);
  cnv[num_int_pos] = uint8_t(k.int_pos);
  cnv[num_dec_pos] = uint8_t(k.dec_pos);
  cnv[num_sign_state] = uint8_t(k.sign_state);
  cnv[num_cur_count] = uint8_t(k.cur);
  cnv[num_dp] = k.dp;
  cnv[num_thou] = k.thou;
  for (int r = 0; r < 4; ++r) cnv[num_regions + r] = uint8_t(k.regions[r + 1]);
  cnv[num_trail_sign] = k.trail;
  return 1;
}

namespace {

// The length without trailing blanks and zero bytes; blanks inside the mask stay. It is 0 for a
// blank mask.
int mask_len(const uint8_t* m) {
  int n = int(kCnvMaskLen);
  while (n > 0 && (m[n - 1] == ' ' || m[n - 1] == 0)) --n;
  return n;
}

// Rebuilds the mask for the target integer positions and decimals.
std::string refit(const Mask& k, int target_int, int target_dec) {
  // Text before and after the digit block is copied as it is. "99,999.99" refitted to 4 integer
  // positions and 3 decimals gives "9,999.999".
  std::string out(reinterpret_cast<const char*>(k.m), size_t(k.block_start));
  std::string kinds, dkinds;
  int int_end = k.dp_at >= 0 ? k.dp_at : k.block_end;
  for (int i = k.block_start; i < int_end; ++i)
    if (is_kind(k.m[i])) kinds += char(k.m[i]);
  for (int i = int_end; i < k.block_end; ++i)
    if (is_kind(k.m[i])) dkinds += char(k.m[i]);
  char first = kinds.empty() ? '9' : kinds.front();
  // Positions are added and dropped on the left, so those next to the decimal point keep their
  // kind: "990" cut to two positions is "90". New ones repeat the first kind.
  if (int(kinds.size()) < target_int) kinds.insert(0, size_t(target_int) - kinds.size(), first);
  else kinds.erase(0, kinds.size() - size_t(target_int));
  for (size_t i = 0; i < kinds.size(); ++i) {
    size_t from_right = kinds.size() - i;
    // Commas are placed afresh from the right, because the old ones no longer fit a changed number
    // of positions.
    if (k.thou && i > 0 && from_right % 3 == 0) out += ',';
    out += kinds[i];
  }
  char last = dkinds.empty() ? '9' : dkinds.back();
  if (int(dkinds.size()) > target_dec) dkinds.resize(size_t(target_dec));
  else dkinds.append(size_t(target_dec) - dkinds.size(), last);
  if (!dkinds.empty()) out += '.' + dkinds;
  out.append(reinterpret_cast<const char*>(k.m) + k.block_end, size_t(k.len - k.block_end));
  if (out.size() > kCnvMaskLen) out.resize(kCnvMaskLen);
  return out;
}

}  // namespace

int set_cnv_num(uint8_t* cnv, const cv_elem* e) {
  using namespace cnv_off;
  // Must be set before the mask is analysed, since the regions depend on it.
  cnv[num_keep] = e->align == 2;
  uint8_t sub = 0;
  if (e->type == kElemBinary) {
    // A binary element of any other length leaves sub at 0 and is refused below as an unsupported
    // type.
    if (e->int_len == 1) sub = e->is_signed ? kNumS8 : kNumU8;
    if (e->int_len == 2) sub = e->is_signed ? kNumS16 : kNumU16;
    if (e->int_len == 4) sub = e->is_signed ? kNumS32 : kNumU32;
  } else if (e->type == kElemPacked) {
    sub = kNumPacked;
  } else if (e->type == kElemPackedV) {
    sub = kNumPackedV;
  }
  if (sub == 0) {
    cv_set_status(cnv, kCvBadNumType);
    return 0;
  }
  put_le16(cnv + int_len, e->int_len);
  cnv[num_subtype] = sub;
  cnv[num_int_dig] = e->hi;
  cnv[num_dec] = e->lo;
  cnv[num_total] = uint8_t(e->hi + e->lo);
  cnv[num_signed] = e->is_signed;
  std::memcpy(cnv + num_mask, e->ds_mask, kCnvMaskLen);
  int n = mask_len(cnv + num_mask);
  // A mask taken as given without extra positions is not refitted; cv_num_msk further down is then
  // its first check.
  if (!(e->mask_as_given && e->extra_int == 0)) {
    if (n == 0) {
      os_fault(KIVO_MODULE, __LINE__, "set_cnv_num() - blank mask not allowed");
      cv_set_status(cnv, kCvBadNumMask);
      return 0;
    }
    Mask k;
    if (!analyse(cnv + num_mask, n, cnv[num_keep] != 0, &k)) {
      cv_set_status(cnv, kCvBadNumMask);
      return 0;
    }
    // A mask taken as given keeps its own positions and gains only the extra ones; otherwise the
    // element's integer digits and decimals decide.
    int ti = (e->mask_as_given ? k.int_pos : e->hi) + e->extra_int;
    int td = e->mask_as_given ? k.dec_pos : e->lo;
    std::string fitted = refit(k, ti, td);
    std::memset(cnv + num_mask, ' ', kCnvMaskLen);
    std::memcpy(cnv + num_mask, fitted.data(), fitted.size());
    n = mask_len(cnv + num_mask);
  }
  if (n == 0) {
    os_fault(KIVO_MODULE, __LINE__, "set_cnv_num() - blank mask not allowed");
    cv_set_status(cnv, kCvBadNumMask);
    return 0;
  }
  cnv[num_mask_len] = uint8_t(n);
  // This checks the final mask and also fills the counts in the block, so it has to come after the
  // mask and its length are stored.
  if (!cv_num_msk(cnv)) {
    cv_set_status(cnv, kCvBadNumMask);
    return 0;
  }
  cnv[num_null] = e->null_flag;
  cnv[num_bwz] = e->bwz;
  cnv[num_zero_supp] = e->zero_supp;
  cnv[num_dyn] = 0;
  return 1;
}

int num_itoe(uint8_t* cnv) {
  using namespace cnv_off;
  uint8_t* v = get_int_addr_dspl(cnv);
  if (v == nullptr) {
    cv_fill_ext(cnv, '?');
    return 0;
  }
  cv_set_status(cnv, kCvOk);
  // A value marked null by its address mode shows as blanks, which counts as success.
  if (cnv[addr_mode] == kCnvNull) {
    show(cnv, "");
    return 1;
  }
  if (!cnv[num_dyn]) return itoe_value(cnv, v);
  // The value is held as free-form text: read it into a number first.
  size_t len = get_le16(cnv + int_len);
  std::string copy(reinterpret_cast<const char*>(v), len);
  // dyn_aton replaces the text with the number in the same buffer, so it works on a copy. The
  // number can be longer than the text, such as a 4-byte binary value from a 2-character field,
  // hence the minimum size.
  copy.resize(std::max<size_t>(len, kWork + 1), ' ');
  uint8_t* c = reinterpret_cast<uint8_t*>(copy.data());
  dyn_aton(c, uint16_t(len), cnv[num_subtype], cnv[num_dec]);
  return itoe_value(cnv, c);
}

int num_etoi(uint8_t* cnv) {
  using namespace cnv_off;
  uint8_t* v = cv_int_addr(cnv);
  const uint8_t* t = cv_ext(cnv);
  if (v == nullptr || t == nullptr) return refuse(cnv, kCvNoAddr);
  size_t n = get_le16(cnv + ext_len), len = get_le16(cnv + int_len);
  bool dyn = cnv[num_dyn] != 0;
  // A blank or empty text is not an error: a free-form field is blanked, a field with a null value
  // gets that value, and the others get zero.
  if (std::all_of(t, t + n, [](uint8_t c) { return c == ' '; })) {
    if (dyn) {
      std::memset(v, ' ', len);
    } else if (cnv[num_null] && cv_addr_get(get_le32(cnv + null_addr)) != nullptr) {
      std::memcpy(v, cv_addr_get(get_le32(cnv + null_addr)), len);
    } else {
      store_zero(cnv, v);
    }
    return 1;
  }
  Mask k = mask_of(cnv);
  Typed ty;
  // The mask is tried first, and free_form is a second chance for a text that does not follow it.
  if (k.block_start < 0 || !guided(k, t, n, &ty)) {
    if (!free_form(k, t, n, &ty)) return refuse(cnv, kCvNotNumber);
  }
  bool neg = (ty.minus || ty.closed) && !ty.plus;
  std::string all = ty.idig + ty.ddig;
  // Leading zeros must not count towards the 31 digits. "0.05" gives "005" and then "5"; typed
  // stays 2, so the value is still right.
  size_t lead = all.find_first_not_of('0');
  all = lead == std::string::npos ? "" : all.substr(lead);
  if (all.size() > size_t(kWorkDigits)) return refuse(cnv, kCvNumTooLarge);
  uint8_t w[kWork];
  pd_of_digits(w, kWork, all, neg);
  int typed = int(ty.ddig.size());
  uint8_t sub = cnv[num_subtype];
  if (sub != kNumPackedV) {
    int dec = cnv[num_dec];
    // Brings the number to the element's decimals: with 2 decimals "1.5" is held as 15 and shifted
    // by one to 150, while "1.235" loses a digit and becomes 124.
    if (!pd_shft(w, kWork, dec - typed)) return refuse(cnv, kCvNumTooLarge);
    // Checked after the rounding, which can add a digit: "99.5" in a field of two integer digits
    // and no decimals becomes 100 and is refused.
    if (digits_of(w, kWork).size() > size_t(cnv[num_int_dig] + dec)) return refuse(cnv, kCvNumTooLarge);
  } else if (typed > kWorkDigits) {
    return refuse(cnv, kCvNumTooLarge);
  }
  uint32_t st;
  if (dyn) {
    std::string num(std::max<size_t>(len, kWork + 1), '\0');
    uint8_t* b = reinterpret_cast<uint8_t*>(num.data());
    // The number is stored in a buffer first, so a refused value leaves the free-form field as it
    // was. Afterwards dyn_ntoa turns the number into text in place.
    st = store_value(cnv, b, w, typed);
    if (st != kCvOk) return refuse(cnv, st);
    std::memcpy(v, b, len);
    dyn_ntoa(v, uint16_t(std::min<size_t>(len, sub == kNumPackedV ? kPdVarLen : kWork)), uint16_t(len), sub,
             cnv[num_dec]);
    cnv[num_bwz] = cnv[zero_supp];
    return 1;
  }
  st = store_value(cnv, v, w, typed);
  if (st != kCvOk) return refuse(cnv, st);
  return 1;
}

namespace {

void xlate(uint8_t* mask, bool to_internal) {
  int n = mask_len(mask);
  std::string out;
  size_t cur = std::min<size_t>(com->com_cur_sym_len, 3);
  // Collected in a separate string because lengths change: a currency symbol of up to three
  // characters becomes a single "$".
  for (int i = 0; i < n;) {
    uint8_t c = mask[i];
    if (to_internal) {
      if (c == cv_dec_sep()) out += '.';
      else if (c == cv_thou_sep()) out += ',';
      else if (i + 1 < n && std::memcmp(mask + i, com->com_wrd_cr, 2) == 0) out += "cr", ++i;
      else if (i + 1 < n && std::memcmp(mask + i, com->com_wrd_dr, 2) == 0) out += "dr", ++i;
      else if (cur > 0 && size_t(n - i) >= cur && std::memcmp(mask + i, com->com_cur_sym, cur) == 0)
        out += '$', i += int(cur) - 1;
      else out += char(c);
    } else {
      if (c == '.') out += char(cv_dec_sep());
      else if (c == ',') out += char(cv_thou_sep());
      else if (is_word(mask, i, n, 'c')) out += sym(com->com_wrd_cr, 2), ++i;
      else if (is_word(mask, i, n, 'd')) out += sym(com->com_wrd_dr, 2), ++i;
      else if (c == '$') out += char(com->com_cur_sym[0]);
      else out += char(c);
    }
    ++i;
  }
  std::memset(mask, ' ', kCnvMaskLen);
  std::memcpy(mask, out.data(), std::min(out.size(), kCnvMaskLen));
  // Writes four bytes right behind the mask, so the caller's buffer must be at least kCnvMaskLen +
  // 4 bytes long.
  put_le32(mask + kCnvMaskLen, 1);
}

}  // namespace

int cv_xlate_num_msk(void*, uint8_t* mask) {
  xlate(mask, true);
  return 1;
}

int cv_unxlate_num_msk(void*, uint8_t* mask) {
  xlate(mask, false);
  return 1;
}
