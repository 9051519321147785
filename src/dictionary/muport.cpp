// The portable text of one field (muport.h). Numbers are written with
// every digit their width holds; the sign is the last column in the fixed
// form and the first in CSV. Import reads only what the export writes and
// refuses what would not come back as it was.
#include "dictionary/internal/muport.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/services.h"
#include "formats/design.h"

namespace {

constexpr uint8_t kPortParag = 0xB6;  // a paragraph mark in portable text
constexpr uint16_t kNoVerb = 65535;   // the opcode of a blank verb

// The sign nibbles come from the low half of the last byte of the session's packed constants, so
// com must be set up before packed fields are converted.
uint8_t neg_nibble() { return uint8_t(com->com_pd_minus_one[7] & 0x0F); }
uint8_t pos_nibble() { return uint8_t(com->com_pd_one[7] & 0x0F); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A binary field of 1, 2 or 4 bytes.
int64_t get_binary(const uint8_t* p, uint16_t w, bool is_signed) {
  // The cast through the signed type of the same width extends the sign: a byte of FF is -1 when
  // signed and 255 when not.
  switch (w) {
    case 1: return is_signed ? int64_t(int8_t(p[0])) : int64_t(p[0]);
    case 2: return is_signed ? int64_t(int16_t(get_le16(p))) : int64_t(get_le16(p));
    case 4: return is_signed ? int64_t(int32_t(get_le32(p))) : int64_t(get_le32(p));
    default: return 0;
  }
}
bool put_binary(uint8_t* p, uint16_t w, int64_t v) {
  switch (w) {
    // The casts keep just the low bytes, so a caller has to test the value with fits first.
    case 1: p[0] = uint8_t(v); return true;
    case 2: put_le16(p, uint16_t(v)); return true;
    case 4: put_le32(p, uint32_t(v)); return true;
    default: return false;
  }
}

// `n` digits of |v|, right-aligned with leading zeros; higher digits go.
std::string digits(uint64_t v, size_t n) {
  std::string s(n, '0');
  // Filling runs from the right and stops when nothing is left of v: 42 in five digits gives
  // "00042".
  for (size_t i = n; i-- > 0 && v != 0; v /= 10) s[i] = char('0' + v % 10);
  return s;
}

// The width includes the sign: -42 in width 6 is "00042-" in the fixed form and "-00042" in CSV.
// Zero gets a plus.
void number_text(int64_t v, size_t width, MuForm form, std::string* out) {
  const char sign = v < 0 ? '-' : '+';
  // The magnitude is formed in unsigned arithmetic, because negating the smallest 64-bit value as
  // a signed number would overflow.
  const uint64_t mag = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
  const std::string d = digits(mag, width > 0 ? width - 1 : 0);
  if (form == MuForm::fixed) {
    *out += d;
    *out += sign;
  } else {
    *out += sign;
    *out += d;
  }
}

// Reads a number whose sign is the last (fixed) or first (CSV) column;
// digits right to left next to the sign until one that is not.
bool number_value(const char* t, size_t len, MuForm form, int64_t* v, std::string* why) {
  // An empty text has no sign column to look at and reads as 0, as does a field of blanks further
  // down.
  if (len == 0) {
    *v = 0;
    return true;
  }
  const char sign = form == MuForm::fixed ? t[len - 1] : t[0];
  size_t end = form == MuForm::fixed ? len - 1 : len;  // one past the last digit
  const size_t begin = form == MuForm::fixed ? 0 : 1;
  uint64_t mag = 0, scale = 1;
  size_t i = end;
  for (; i > begin && is_digit(t[i - 1]); --i) {
    // Up to 19 digits are taken. At the twentieth the scale is 10 to the 19th, which still fits 64
    // bits, but the next step would not.
    if (scale > 1000000000000000000ull) {
      *why = "too many digits";
      return false;
    }
    mag += uint64_t(t[i - 1] - '0') * scale;
    scale *= 10;
  }
  // The rest may only be leading blanks.
  for (size_t k = begin; k < i; ++k)
    if (t[k] != ' ') {
      *why = "not a number";
      return false;
    }
  // A blank in the sign column counts as plus.
  if (sign != '+' && sign != '-' && sign != ' ') {
    *why = "no sign";
    return false;
  }
  *v = sign == '-' ? -int64_t(mag) : int64_t(mag);
  return true;
}

// The test that put_binary relies on. One byte takes -128 to 127 when signed and -128 to 255 when
// not.
bool fits(int64_t v, uint16_t w, bool is_signed) {
  const int bits = w * 8;
  // Shifting a 64-bit value by 64 or more is undefined, so wide fields leave before the shifts.
  if (bits >= 64) return true;
  if (is_signed) return v >= -(int64_t(1) << (bits - 1)) && v < (int64_t(1) << (bits - 1));
  // An unsigned field takes a negative value as its two's complement.
  return v >= -(int64_t(1) << (bits - 1)) && v < (int64_t(1) << bits);
}

// The digit nibbles of a packed field: `ndig` digits in `bytes` bytes
// before the sign nibble, the leading pad nibble skipped.
std::string packed_digits(const uint8_t* p, size_t bytes, size_t ndig) {
  std::string s;
  // The last nibble is the sign and is not counted. Three bytes have 5 digit nibbles, and with
  // ndig 4 reading starts at nibble 1. ndig must not exceed this number, or the start would wrap.
  const size_t nibbles = bytes * 2 - 1;
  for (size_t i = nibbles - ndig; i < nibbles; ++i) {
    const uint8_t n = (i % 2 == 0) ? uint8_t(p[i / 2] >> 4) : uint8_t(p[i / 2] & 0x0F);
    // A nibble above 9 is no decimal digit and is shown as 0.
    s += char('0' + (n > 9 ? 0 : n));
  }
  return s;
}
// Packs the digits right-aligned into the nibbles before the sign nibble
// of `bytes` bytes, then the sign.
bool pack_digits(const std::string& d, bool negative, uint8_t* p, size_t bytes, size_t ndig, std::string* why) {
  if (d.size() > ndig) {
    *why = "too many digits";
    return false;
  }
  // The bytes must be zero first, because digits and sign are put in with OR.
  std::memset(p, 0, bytes);
  const size_t nibbles = bytes * 2 - 1;
  for (size_t k = 0; k < d.size(); ++k) {
    // The digits end right before the sign: "123" in three bytes fills nibbles 2 to 4 and gives 00
    // 12 and 3 with the sign.
    const size_t i = nibbles - d.size() + k;
    const uint8_t n = uint8_t(d[k] - '0');
    p[i / 2] |= (i % 2 == 0) ? uint8_t(n << 4) : n;
  }
  p[bytes - 1] |= negative ? neg_nibble() : pos_nibble();
  return true;
}

// The digits and point of a packed text; `scale` the digits after the
// point `pt`.
bool packed_text_digits(const char* t, size_t len, char pt, std::string* d, int* scale, std::string* why) {
  // Blanks are passed over wherever they stand. A second point is refused, as it would make the
  // scale ambiguous.
  bool point = false;
  *scale = 0;
  for (size_t i = 0; i < len; ++i) {
    if (is_digit(t[i])) {
      *d += t[i];
      if (point) ++*scale;
    } else if (t[i] == pt && !point) {
      point = true;
    } else if (t[i] != ' ') {
      *why = "not a number";
      return false;
    }
  }
  return true;
}

void text_out(const TmeEntry& e, const uint8_t* native, std::string* out) {
  const size_t n = std::min<size_t>(e.pwidth, e.nwidth);
  // Remembers where this field begins, so the exchange of the mark leaves text already in *out
  // alone.
  const size_t at = out->size();
  out->append(reinterpret_cast<const char*>(native), n);
  out->append(e.pwidth - n, ' ');
  // The session's paragraph mark is replaced by the portable one, and mu_fld_to_native turns it
  // back. When both are the same there is nothing to do.
  const uint8_t mark = com->com_end_parag;
  if ((e.p1 == 1 || e.p1 == '1') && mark != kPortParag)
    for (size_t i = at; i < out->size(); ++i)
      if (uint8_t((*out)[i]) == mark) (*out)[i] = char(kPortParag);
}

}  // namespace

// Writes the 12 bytes of an entry: four little-endian 16-bit numbers, then four single bytes.
// tme_get reads the same order.
void tme_put(const TmeEntry& e, uint8_t* o) {
  put_le16(o, e.noff);
  put_le16(o + 2, e.col);
  put_le16(o + 4, e.nwidth);
  put_le16(o + 6, e.pwidth);
  o[8] = e.kind;
  o[9] = e.p1;
  o[10] = e.p2;
  o[11] = e.flag;
}

TmeEntry tme_get(const uint8_t* in) {
  // The values are given by position, so they depend on the order of the members in TmeEntry.
  return TmeEntry{get_le16(in), get_le16(in + 2), get_le16(in + 4), get_le16(in + 6), in[8], in[9], in[10], in[11]};
}

// The natural width of a kind in columns. Dates are the kinds for which p1 and p2 are parts; for
// numbers they are digits before and after the point.
uint16_t mu_port_width(uint8_t kind, uint16_t nwidth, uint8_t p1, uint8_t p2) {
  switch (kind) {
    case MU_K_VERB: return 8;
    case MU_K_TEXT: case MU_K_TEXT2: return nwidth;
    // All digits and the sign, without a point: 5 and 2 digits take 8 columns.
    case MU_K_SIGNED: case MU_K_UNSIGNED: case MU_K_PACKED: return uint16_t(p1 + p2 + 1);
    // The four extra columns are the point, two scale digits and the sign.
    case MU_K_VPACKED: return uint16_t(p1 + p2 + 4);
    case MU_K_LOGIC: return 1;
    case MU_K_OCCURS: return 6;
    // Each three bytes, also a partial three, take four characters: 8 bytes need 12.
    case MU_K_BASE64: return uint16_t((nwidth + 2) / 3 * 4);
    default:
      // Two columns for each part from p1 down to p2: 8 to 1 gives 16, 3 to 1 gives 6. Parts in
      // the wrong order fall through to 0, which means no portable width.
      if (kind >= MU_K_DATE_AJ && kind <= MU_K_DATE_PG && p1 >= p2) return uint16_t((p1 - p2) * 2 + 2);
      return 0;
  }
}

// Appends to *out without clearing it, so the caller decides where the text starts. Dates are not
// handled here, as they need their compiled mask; they go through mu_date_to_port.
bool mu_fld_to_port(const TmeEntry& e, const uint8_t* native, MuForm form, std::string* out) {
  switch (e.kind) {
    case MU_K_VERB: {
      // An opcode outside the verb table becomes blanks, which import stores as kNoVerb.
      const uint16_t op = get_le16(native);
      *out += op < kScVerbCount ? std::string(ilf_tbl[op], 8) : std::string(8, ' ');
      return true;
    }
    case MU_K_TEXT:
    case MU_K_TEXT2:
      text_out(e, native, out);
      return true;
    case MU_K_SIGNED:
    case MU_K_UNSIGNED: {
      const int64_t v = get_binary(native, e.nwidth, e.kind == MU_K_SIGNED);
      // In CSV a negative value of a flagged field goes as blanks, which mu_record_to_port trims
      // to an empty field. Import reads a blank flagged field as -1.
      if (form == MuForm::csv && e.kind == MU_K_SIGNED && e.flag != 0 && v < 0) {
        out->append(e.pwidth, ' ');
        return true;
      }
      number_text(v, e.pwidth, form, out);
      return true;
    }
    case MU_K_LOGIC: {
      // The fixed form shows '1' and '0' as Y and N, CSV keeps the digits. Any other byte becomes
      // a blank.
      const uint8_t c = native[0];
      if (form == MuForm::fixed) *out += c == '1' ? 'Y' : c == '0' ? 'N' : ' ';
      else *out += c == '1' || c == '0' ? char(c) : ' ';
      return true;
    }
    case MU_K_PACKED:
    case MU_K_VPACKED: {
      const size_t ndig = size_t(e.p1) + e.p2;
      // The last byte of a variable packed field holds the scale, so the digits and their sign end
      // one byte earlier.
      const size_t bytes = e.kind == MU_K_PACKED ? e.nwidth : size_t(e.nwidth) - 1;
      if (bytes == 0 || (e.kind == MU_K_PACKED && ndig > bytes * 2 - 1)) return false;
      // Any nibble other than the session's minus counts as plus.
      const bool neg = (native[bytes - 1] & 0x0F) == neg_nibble();
      // A variable packed field may state more digits than its bytes hold
      // (the compile gives 15 and 15 over 8 bytes): its fixed columns take
      // the stated digits, the ones it cannot hold zero; CSV the held ones.
      const size_t held = std::min(ndig, bytes * 2 - 1);
      std::string d = packed_digits(native, bytes, held);
      // With 15 and 15 digits over 8 bytes, ndig is 30 and held is 15, so the fixed text has 15
      // zeros before the digits read.
      if (form == MuForm::fixed) d.insert(0, ndig - held, '0');
      const char sign = neg ? '-' : '+';
      if (e.kind == MU_K_PACKED) {
        // The fixed form leaves the point out because the map tells its place. With 3 and 2
        // digits, 12345 is "12345+" there, while CSV has the sign, 123, the separator and 45.
        if (form == MuForm::fixed) {
          *out += d;
          *out += sign;
        } else {
          *out += sign;
          *out += d.substr(0, e.p1);
          if (e.p2 > 0) *out += char(cv_dec_sep());
          *out += d.substr(e.p1);
        }
        return true;
      }
      // The scale is two decimal nibbles, so 12 hex means 12 digits after the point. It is held to
      // the number of digits, or the split in CSV would start before the text.
      const uint8_t sc = native[bytes];
      const size_t scale = std::min<size_t>(size_t(sc >> 4) * 10 + (sc & 0x0F), d.size());
      if (form == MuForm::fixed) {
        *out += d;
        *out += '.';
        *out += char('0' + ((sc >> 4) > 9 ? 0 : sc >> 4));
        *out += char('0' + ((sc & 0x0F) > 9 ? 0 : sc & 0x0F));
        *out += sign;
      } else {
        *out += sign;
        *out += d.substr(0, d.size() - scale);
        *out += char(cv_dec_sep());
        *out += d.substr(d.size() - scale);
      }
      return true;
    }
    case MU_K_OCCURS: {
      // The second 16-bit number tells how to read the first: as a number, as two characters, or
      // not at all for a blank and for ALL.
      const uint16_t value = get_le16(native), kind = get_le16(native + 2);
      if (kind == 2) *out += "      ";
      else if (kind == 3) *out += "ALL   ";
      else if (kind == 1) {
        *out += char(native[0]);
        *out += char(native[1]);
        *out += "    ";
      } else {
        // kind 0: a signed number, 5 digits and the sign last.
        number_text(int16_t(value), 6, MuForm::fixed, out);
      }
      return true;
    }
    case MU_K_BASE64: {
      // Trailing blanks are not encoded; import puts them back by filling the field with blanks
      // first. A field of blanks therefore becomes blank text.
      size_t n = e.nwidth;
      while (n > 0 && native[n - 1] == ' ') --n;
      std::string b(e.pwidth, ' ');
      if (n > 0) ut_base64_encode(b.data(), native, b.size(), n);
      *out += b;
      return true;
    }
    default:
      return false;
  }
}

// The reverse of mu_fld_to_port. On false *why holds the reason, and native may already have been
// changed, as for an unknown verb.
bool mu_fld_to_native(const TmeEntry& e, const char* t, size_t len, MuForm form, uint8_t* native,
                      std::string* why) {
  // Also true for a text of no characters, so an empty CSV field counts as blank.
  auto blank = [&]() {
    for (size_t i = 0; i < len; ++i)
      if (t[i] != ' ') return false;
    return true;
  };
  switch (e.kind) {
    case MU_K_VERB: {
      if (blank()) {
        put_le16(native, kNoVerb);
        return true;
      }
      const int op = ilf_verb_opcode(t, std::min<size_t>(len, 8));
      if (op < 0) {
        put_le16(native, 0);
        *why = "unknown statement verb";
        return false;
      }
      put_le16(native, uint16_t(op));
      return true;
    }
    case MU_K_TEXT:
    case MU_K_TEXT2: {
      // The portable width's characters; a wider native field keeps the
      // rest. A short CSV value is blank-filled to the portable width.
      const size_t n = std::min<size_t>(e.pwidth, e.nwidth);
      // The text may be shorter than the columns, so the copied part and the blank-filled part are
      // kept apart. Marks are exchanged in the copied part alone.
      const size_t copy = std::min(n, len);
      std::memcpy(native, t, copy);
      std::memset(native + copy, ' ', n - copy);
      const uint8_t mark = com->com_end_parag;
      if ((e.p1 == 1 || e.p1 == '1') && mark != kPortParag)
        for (size_t i = 0; i < copy; ++i)
          if (native[i] == kPortParag) native[i] = mark;
      return true;
    }
    case MU_K_SIGNED:
    case MU_K_UNSIGNED: {
      int64_t v = 0;
      // This test has to come before number_value, which would read the blanks as 0.
      if (form == MuForm::csv && e.kind == MU_K_SIGNED && e.flag != 0 && blank()) v = -1;
      else if (!number_value(t, len, form, &v, why)) return false;
      // The range is checked before storing, because put_binary would cut off the high bytes
      // without a word.
      if (!fits(v, e.nwidth, e.kind == MU_K_SIGNED)) {
        *why = "number too large for its field";
        return false;
      }
      if (!put_binary(native, e.nwidth, v)) {
        *why = "binary field of an unknown width";
        return false;
      }
      return true;
    }
    case MU_K_LOGIC: {
      const char c = len > 0 ? t[0] : ' ';
      // In CSV a logic value must be exactly one character, '1' or '0'; anything else is stored as
      // a blank.
      if (form == MuForm::fixed) native[0] = c == 'Y' ? '1' : c == 'N' ? '0' : ' ';
      else native[0] = (len == 1 && (c == '1' || c == '0')) ? uint8_t(c) : ' ';
      return true;
    }
    case MU_K_PACKED:
    case MU_K_VPACKED: {
      const size_t ndig = size_t(e.p1) + e.p2;
      const size_t bytes = e.kind == MU_K_PACKED ? e.nwidth : size_t(e.nwidth) - 1;
      if (bytes == 0 || (e.kind == MU_K_PACKED && ndig > bytes * 2 - 1)) {
        *why = "packed field of a bad size";
        return false;
      }
      const size_t held = std::min(ndig, bytes * 2 - 1);
      char sign = '+';
      const char* body = t;
      size_t blen = len;
      int scale = 0;
      // CSV has the sign in front, so the body starts one further on. In the fixed packed form it
      // is last and just the length shrinks. An empty text keeps plus and gives zero.
      if (form == MuForm::csv) {
        if (len > 0) {
          sign = t[0];
          ++body;
          --blen;
        }
      } else if (e.kind == MU_K_PACKED) {
        if (len > 0) {
          sign = t[len - 1];
          --blen;
        }
      } else {
        // digits, ".", two scale digits, the sign
        if (len < ndig + 4 || t[ndig] != '.' || !is_digit(t[ndig + 1]) || !is_digit(t[ndig + 2])) {
          *why = "not a number";
          return false;
        }
        sign = t[ndig + 3];
        scale = (t[ndig + 1] - '0') * 10 + (t[ndig + 2] - '0');
        blen = ndig;
      }
      if (sign != '+' && sign != '-' && sign != ' ') {
        *why = "no sign";
        return false;
      }
      std::string d;
      int read_scale = 0;
      // CSV holds the session's decimal separator, as the export writes it.
      const char pt = form == MuForm::csv ? char(cv_dec_sep()) : '.';
      if (!packed_text_digits(body, blen, pt, &d, &read_scale, why)) return false;
      // Leading zeros past the digits the bytes hold (a variable packed
      // field's stated digits) carry nothing.
      while (d.size() > held && d[0] == '0') d.erase(0, 1);
      // Digits that remain beyond what the bytes hold are refused here, so no significant digit is
      // dropped.
      if (!pack_digits(d, sign == '-', native, bytes, held, why)) return false;
      if (e.kind == MU_K_VPACKED) {
        // CSV has no scale columns; there the scale is the number of digits read after the
        // separator.
        const int s = form == MuForm::csv ? read_scale : scale;
        // The scale goes back as two decimal nibbles: 12 becomes 12 hex.
        native[bytes] = uint8_t(((s / 10) << 4) | (s % 10));
      }
      return true;
    }
    case MU_K_OCCURS: {
      if (blank()) {
        put_le16(native, 0);
        put_le16(native + 2, 2);
        return true;
      }
      // ALL has to be tested before the letters below, or it would be stored as the two characters
      // "AL".
      if (len >= 3 && std::memcmp(t, "ALL", 3) == 0) {
        put_le16(native, 0);
        put_le16(native + 2, 3);
        return true;
      }
      // A letter begins a two-character occurrence. If the second character is missing, a blank
      // takes its place.
      const char c = t[0];
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
        native[0] = uint8_t(c);
        native[1] = len > 1 ? uint8_t(t[1]) : ' ';
        put_le16(native + 2, 1);
        return true;
      }
      // The export pads nothing after the sign, but blanks there are cut so that the sign is the
      // last character for number_value.
      size_t n = len;
      while (n > 0 && t[n - 1] == ' ') --n;
      int64_t v = 0;
      // The fixed form is read whatever the form of the record, because the export writes the sign
      // last in CSV too.
      if (!number_value(t, n, MuForm::fixed, &v, why)) return false;
      if (v < -32768 || v > 32767) {
        *why = "occurrence out of range";
        return false;
      }
      put_le16(native, uint16_t(int16_t(v)));
      put_le16(native + 2, 0);
      return true;
    }
    case MU_K_BASE64: {
      // The blanks stand for the trailing ones that the export did not encode.
      std::memset(native, ' ', e.nwidth);
      size_t n = len;
      while (n > 0 && t[n - 1] == ' ') --n;
      if (n == 0) return true;
      // Text that could hold more bytes than the field is refused before decoding. The 2 allows
      // for rounding up to three: for 8 bytes, 12 characters give 9 and pass, 16 give 12 and do
      // not.
      if ((n + 3) / 4 * 3 > size_t(e.nwidth) + 2 || ut_base64_decode(native, t, e.nwidth, n) == 0) {
        *why = "not Base64 of the field";
        return false;
      }
      return true;
    }
    default:
      *why = "unknown field kind";
      return false;
  }
}

// Column 0 tells whether a structure follows, 2 to 9 hold the name, 11 to 16 the length and 17 a
// plus. name8 must supply 8 characters, and plen has to stay below 1000000 because six digits are
// kept.
std::string mu_port_header(bool structure, const char* name8, uint32_t plen) {
  std::string h(kPortHdrLen, ' ');
  h[0] = structure ? '1' : '0';
  std::memcpy(h.data() + 2, name8, 8);
  const std::string d = digits(plen, 6);
  std::memcpy(h.data() + 11, d.data(), 6);
  h[17] = '+';
  return h;
}

bool mu_read_port_header(const char* rec, size_t len, bool* structure, std::string* name, uint32_t* plen,
                         std::string* why) {
  // The length is tested first so that the fixed positions can be read. The results are set only
  // after all checks have passed.
  if (len < kPortHdrLen || (rec[0] != '0' && rec[0] != '1') || rec[1] != ' ' || rec[10] != ' ' || rec[17] != '+') {
    *why = "not a PORT file header";
    return false;
  }
  uint32_t v = 0;
  for (size_t i = 11; i < 17; ++i) {
    if (!is_digit(rec[i])) {
      *why = "bad record length in the PORT file header";
      return false;
    }
    v = v * 10 + uint32_t(rec[i] - '0');
  }
  *structure = rec[0] == '1';
  name->assign(rec + 2, 8);
  *plen = v;
  return true;
}

// Rounds up, and an empty text still takes one record, so a piece without text is not lost from
// the count.
size_t mu_port_pieces(size_t plen) { return plen == 0 ? 1 : (plen + kPortRecMax - 1) / kPortRecMax; }

// These characters would be taken for the end of a field or line, or for a closing quote, if the
// value stood bare.
bool mu_requires_csv_quoting(const char* text, size_t len) {
  for (size_t i = 0; i < len; ++i)
    if (text[i] == '"' || text[i] == ',' || text[i] == '\n' || text[i] == '\r') return true;
  return false;
}

void mu_csv_append(std::string* line, const std::string& value, bool* quote_all) {
  // A leading blank turns quoting on for this value and for each later one that is written with
  // the same quote_all, even in other records.
  if (!value.empty() && value[0] == ' ') *quote_all = true;
  if (!*quote_all && !mu_requires_csv_quoting(value.data(), value.size())) {
    *line += value;
    return;
  }
  *line += '"';
  // A quote inside the value is doubled: a"b becomes "a""b".
  for (char c : value) {
    if (c == '"') *line += '"';
    *line += c;
  }
  *line += '"';
}

namespace {
// The descriptor of a compiled date over a native field.
date_desc date_over(const MuDate& m, uint8_t* mask, uint8_t* native) {
  // The descriptor points into the caller's buffers, so they must outlive it. The mask is copied
  // because the descriptor takes a writable pointer, while the compiled date is shared and
  // constant.
  date_desc d;
  std::memcpy(mask, m.mask, sizeof m.mask);
  d.msk = mask;
  d.msk_len = uint16_t(sizeof m.mask);
  d.hi = m.hi;
  d.lo = m.lo;
  d.type = m.type;
  d.val = native;
  d.len = m.len;
  return d;
}
}  // namespace

// Prepares a date mask once so that each record can use it. The mask is compiled in place in *out,
// which is why it is copied there before the descriptor is set up.
bool mu_date_compile(const uint8_t* mask60, uint8_t hi, uint8_t lo, uint8_t type, uint16_t nwidth, MuDate* out) {
  std::memcpy(out->mask, mask60, sizeof out->mask);
  date_desc d;
  d.msk = out->mask;
  d.msk_len = uint16_t(sizeof out->mask);
  d.hi = hi;
  d.lo = lo;
  d.type = type;
  const int got = cv_cmpl_date_msk(&d);
  out->hi = d.hi;
  out->lo = d.lo;
  out->type = d.type;
  out->len = uint16_t(got);
  // The length the mask compiles to must equal the field's native width. If it does not, the field
  // would be read or written at the wrong size, so the date is marked unusable.
  out->ok = got > 0 && got == nwidth;
  return out->ok;
}

bool mu_date_to_port(const TmeEntry& e, const MuDate& m, const uint8_t* native, std::string* out) {
  // The universal date begins with part 8 and gives each part two characters, so a field that
  // starts at part 6 begins at character 4.
  const size_t at = size_t(8 - std::min<int>(e.p1, 8)) * 2;
  std::string text(e.pwidth, ' ');
  uint8_t mask[sizeof m.mask];
  uint8_t value[64];
  if (m.ok && m.len <= sizeof value) {
    // The conversion works on a copy, which leaves the record's bytes alone.
    std::memcpy(value, native, m.len);
    date_desc d = date_over(m, mask, value);
    if (cv_ntos_date(&d)) {
      uint8_t uni[kUniDateLen];
      date_desc u;
      UNIVERSAL_DATE(&u, uni, kUniDateLen);
      u.hi = 8;
      u.lo = 1;
      // The parts link the two descriptors: the native value is split into them, and the universal
      // text is made from them.
      std::memcpy(u.part, d.part, sizeof u.part);
      if (ston_universal_date(&u))
        for (size_t i = 0; i < text.size() && at + i < kUniDateLen; ++i) text[i] = char(uni[at + i]);
    }
  }
  *out += text;
  // A value that does not convert gives blanks of the full width and is no failure; only an
  // unusable mask is.
  return m.ok;
}

bool mu_date_to_native(const TmeEntry& e, const MuDate& m, const char* t, size_t len, uint8_t* native,
                       std::string* why) {
  if (!m.ok) {
    *why = "date field of a bad mask";
    return false;
  }
  uint8_t uni[kUniDateLen];
  size_t n = len;
  while (n > 0 && t[n - 1] == ' ') --n;
  // A text that starts with "0+" stands for a date of all zeros, and blank text for a blank date.
  // These two never reach the placing of single parts.
  if (n >= 2 && t[0] == '0' && t[1] == '+') {
    std::memset(uni, '0', sizeof uni);
  } else if (n == 0) {
    std::memset(uni, ' ', sizeof uni);
  } else {
    // Parts the field does not have are marked with dashes, so they differ from parts given as
    // zeros or blanks.
    std::memset(uni, '-', sizeof uni);
    const size_t at = size_t(8 - std::min<int>(e.p1, 8)) * 2;
    for (size_t i = 0; i < std::min<size_t>(len, e.pwidth) && at + i < kUniDateLen; ++i) uni[at + i] = uint8_t(t[i]);
  }
  date_desc u;
  UNIVERSAL_DATE(&u, uni, kUniDateLen);
  uint8_t mask[sizeof m.mask];
  uint8_t value[64];
  if (m.len > sizeof value) return false;
  std::memset(value, ' ', m.len);
  date_desc d = date_over(m, mask, value);
  // The export's steps in reverse: universal text to parts, then parts to the native value through
  // the compiled mask. The second step is left out when the first fails.
  bool ok = ntos_universal_date(&u) != 0;
  if (ok) {
    std::memcpy(d.part, u.part, sizeof d.part);
    ok = cv_ston_date(&d) != 0;
  }
  // When this environment variable is set, a date that does not convert is not refused. The value
  // buffer is then stored as it stands, blank if the first step failed.
  if (!ok && std::getenv("KIVO_PORTABLE_DATE") == nullptr) {
    *why = "bad portable date";
    return false;
  }
  // The field is written last, so a refused date leaves its bytes as they were.
  std::memcpy(native, value, m.len);
  return true;
}
