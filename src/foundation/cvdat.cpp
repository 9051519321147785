// Dates: the stored date forms (binary, packed, universal) and their
// dispatch, the date conversion blocks and date descriptions, and the
// session state and character helpers the other files of the module share
// (cvdat_cal.cpp the calendar, cvdat_mask.cpp the masks, cvdat_text.cpp
// the text form; cvdat_int.h their shared internals). The stored forms are documented in docs/formats/date-forms.md; the
// invariants this module keeps are listed in cvdat.h.
#include "foundation/internal/cvdat.h"

#include <cstdlib>
#include <cstring>
#include <vector>
#include <ctime>

#include "foundation/internal/cnv.h"
#include "foundation/coding.h"
#include "foundation/internal/com.h"
#include "foundation/internal/cv.h"
#include "foundation/internal/cvdat_int.h"
#include "foundation/internal/os.h"
#include "foundation/pacdec.h"
#include "foundation/internal/ut.h"

using namespace cvdat_detail;

namespace cvdat_detail {

// ---------------------------------------------------------------------------
// Session state, taken at first use

DateState g;

bool new_date_math() {
  if (!g.math_read) {
    g.new_math = std::getenv("KIVO_OLD_DATE_MATH") == nullptr;
    g.math_read = true;
  }
  return g.new_math;
}

int env_pivot(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return -1;
  long n = std::strtol(v, nullptr, 10);
  if (n < 0) n = -n;
  return int(n % 100);
}

int date_pivot_year() {
  if (!g.pivot_read) {
    int p = env_pivot("KIVO_PIVOT_YEAR");
    g.pivot = p < 0 ? 0 : p;
    g.pivot_read = true;
  }
  return g.pivot;
}

int item_pivot_year() {
  if (!g.item_pivot_read) {
    int p = env_pivot("KIVO_PIVOT_ITEMS");
    if (p < 0) p = env_pivot("KIVO_PIVOT_YEAR");
    g.item_pivot = p < 0 ? 0 : p;
    g.item_pivot_read = true;
  }
  return g.item_pivot;
}

// ---------------------------------------------------------------------------
// Characters

uint8_t lower(uint8_t c) {
  uint8_t l = c;
  ut_cpy_case('L', &l, 1, &c, 1);
  return l;
}
bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

bool same_nocase(const uint8_t* a, const uint8_t* b, int n) {
  return ut_strncasecmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b), size_t(n)) == 0;
}

bool all_blank(const uint8_t* p, int n) {
  for (int i = 0; i < n; ++i)
    if (p[i] != ' ') return false;
  return true;
}

int trimmed_len(const uint8_t* p, int n) {
  while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == 0)) --n;
  return n;
}

// Case of a word as typed (its first two characters are letters): first
// letter lower case gives 'L', first and second upper case give 'U', else
// 'C'. Words are applied in that case with ut_cpy_case.
uint8_t typed_case(const uint8_t* w, int n) {
  bool first_upper = lower(w[0]) != w[0];
  if (!first_upper) return 'L';
  if (n > 1 && lower(w[1]) != w[1]) return 'U';
  return n == 1 ? 'U' : 'C';
}

void copy_case(uint8_t mode, uint8_t* to, const uint8_t* from, int n) {
  ut_cpy_case(char(mode), to, size_t(n), from, size_t(n));
}

// ---------------------------------------------------------------------------
// The language's words (from the common area)

const uint8_t* mon_nam(int i) { return com->com_mon_nam[i]; }
const uint8_t* day_nam(int i) { return com->com_day_nam[i]; }
int mon_len(int i) {
  int n = com->com_mon_len[i];
  return n > 10 ? 10 : n;
}
int day_len(int i) {
  int n = com->com_day_len[i];
  return n > 10 ? 10 : n;
}
const uint8_t* am_word() { return com->com_ampm; }
const uint8_t* pm_word() { return com->com_ampm + 2; }
const uint8_t* part_picture(int p) { return com->com_date_parts + 2 * (8 - p); }

// A value in `digits` digits: fill 'Z' shows leading zeros, 'B' blanks,
// and `strip` leaves the leading blanks out. A value that does not fit
// shows "?" in every digit.
void put_digits(Out* o, int value, int digits, uint8_t fill, bool strip) {
  uint8_t buf[3];
  int limit = digits == 3 ? 1000 : 100;
  if (value < 0 || value >= limit) {
    o->fill('?', digits);
    return;
  }
  for (int i = digits - 1; i >= 0; --i) {
    buf[i] = uint8_t('0' + value % 10);
    value /= 10;
  }
  int start = 0;
  if (fill == 'B') {
    while (start < digits - 1 && buf[start] == '0') buf[start++] = ' ';
    if (!strip) start = 0;
  }
  o->put(buf + start, digits - start);
}

}  // namespace cvdat_detail

// ---------------------------------------------------------------------------
// Binary dates: a day word and a time word, little-endian signed 32-bit

int ston_bin_date(date_desc* d) {
  int need = (d->hi > 4 ? 4 : 0) + (d->lo <= 4 ? 4 : 0);
  if (need > d->len || d->val == nullptr) return 0;
  uint8_t* p = d->val;
  if (d->hi > 4) {
    int32_t v = cv_get_days(d, d->ordinal);
    put_le32(p, uint32_t(v > 0 ? v - kBinDayBias : v));
    p += 4;
  }
  if (d->lo <= 4) {
    int32_t t = -1;
    if (dpart(d, PART_HH) >= 0) {
      auto part = [&](int n) { return dpart(d, n) < 0 ? 0 : int32_t(dpart(d, n)); };
      t = ((part(PART_HH) * 60 + part(PART_MN)) * 60 + part(PART_SS)) * 100 + part(PART_TH);
    }
    put_le32(p, uint32_t(t));
  } else if (d->len >= 8) {
    // A field with room for a time word but a range without time: the
    // word reads as midnight, never as what the field held before.
    put_le32(p, 0);
  }
  return 1;
}

namespace cvdat_detail {

// The date parts of an ordinal day word: the word plus the bias is
// CCYYDDD, YYDDD or DDD by the high part, as the writer stores it.
int ordinal_from_word(date_desc* d, int32_t word) {
  if (word > 99999999) return 0;  // beyond CCYYDDD
  int32_t v = word + kBinDayBias;
  int doy = v % 1000;
  int cc = 0, yy = 0;
  if (d->hi == 8) {
    cc = v / 100000;
    yy = (v / 1000) % 100;
  } else if (d->hi == 7) {
    yy = v / 1000;
  }
  if (v < 0 || cc > 99 || yy > 99 || (d->hi < 7 && v >= 1000)) return 0;
  dpart(d, PART_CC) = int8_t(cc);
  dpart(d, PART_YY) = int8_t(yy);
  int32_t year = desc_year(d);
  if (doy < 1 || doy > (cv_leap_year(year) ? 366 : 365)) return 0;
  month_day_of(year, doy, &dpart(d, PART_MM), &dpart(d, PART_DD));
  return 1;
}

}  // namespace

int ntos_bin_date(date_desc* d) {
  if (d->len < 4 || d->val == nullptr) return 0;
  int32_t w1 = get_le32s(d->val);
  if (w1 == -1) {
    date_set_all(d, kPartNull);
    return 1;
  }
  int32_t day = 0, t = 0;
  if (d->hi > 4 || d->len >= 5) {
    day = w1;
    if (!(d->lo > 4 && d->len < 5) && d->len >= 8) t = get_le32s(d->val + 4);
  } else {
    t = w1;
  }
  if (day == 0 && t == 0) {
    date_set_all(d, 0);
    return 1;
  }
  // Day words beyond the year 9999 (or before the year 0) are no dates.
  constexpr int32_t kLastDayWord = 3652425 - kBinDayBias;
  if (!d->ordinal && (day > kLastDayWord || day < -kBinDayBias)) return 0;
  int ok = 1;
  if (day == 0) {
    set_date_parts(d, 0, 0, 0);
  } else if (d->ordinal) {
    ok = ordinal_from_word(d, day);
  } else if (new_date_math()) {
    int32_t year;
    int month, dom;
    cv_civil_date(day + kBinDayBias, &year, &month, &dom);
    if (year < 0 || year > 9999) return 0;
    set_date_parts(d, year, month, dom);
  } else {
    int32_t year, doy;
    if (!old_civil_date(day + kBinDayBias - 1, &year, &doy)) return 0;
    int8_t month, dom;
    month_day_of(year, doy, &month, &dom);
    set_date_parts(d, year, month, dom);
  }
  if (t == -1) {
    for (int p = PART_HH; p >= PART_TH; --p) dpart(d, p) = kPartNull;
    return ok;
  }
  if (t < 0) return 0;
  dpart(d, PART_TH) = int8_t(t % 100);
  dpart(d, PART_SS) = int8_t((t / 100) % 60);
  dpart(d, PART_MN) = int8_t((t / 6000) % 60);
  int32_t hh = t / 360000;
  dpart(d, PART_HH) = int8_t(hh > 99 ? 99 : hh);
  if (hh >= 24) return 0;
  return ok;
}

// ---------------------------------------------------------------------------
// Packed dates: the parts as digits of one packed-decimal number

namespace cvdat_detail {

// A packed date holds at most 8 parts plus a pad digit (9 bytes).
constexpr int kPdDateMaxLen = 16;

uint8_t pd_digit(const uint8_t* v, int k) { return k % 2 == 0 ? uint8_t(v[k / 2] >> 4) : uint8_t(v[k / 2] & 0x0F); }
uint8_t pd_neg_nibble() { return uint8_t(com->com_pd_minus_one[7] & 0x0F); }
uint8_t pd_pos_nibble() { return uint8_t(com->com_pd_one[7] & 0x0F); }

// Walks the storage mask and calls fn(chunk) for every token; false on a
// bad token (reported with `who`).
template <class Fn>
bool each_token(const date_desc* d, const char* who, Fn fn) {
  int pos = 0;
  DateChunk c;
  while (int n = cv_get_chunk(d->msk + pos, d->msk_len - pos, 1, &c)) {
    pos += n;
    if (c.kind == CHUNK_TILDE) {
      os_fault("CVDAT.C", __LINE__, "%s() - bad mask token", who);
      return false;
    }
    if (!fn(c)) return false;
  }
  return true;
}

// Digits a token stores in a packed date.
int pd_token_digits(const DateChunk& c) {
  if (is_part_digit(c.kind) || c.kind == CHUNK_MON_ABBR || c.kind == CHUNK_MON_NAM) return 2;
  if (c.kind == CHUNK_JULIAN) return 3;
  return 0;
}

}  // namespace

int ston_pd_date(date_desc* d) {
  if (d->val == nullptr || d->len < 1 || d->len > kPdDateMaxLen) return 0;
  if (date_is_null(d)) {
    pd_cvp(d->val, d->len, -1);
    return 1;
  }
  pd_cvp(d->val, d->len, 0);
  if (date_is_zero(d)) return 1;
  uint8_t digits[2 * kDateMaskLen];
  int nd = 0;
  bool ok = each_token(d, "ston_pd_date", [&](const DateChunk& c) {
    int width = pd_token_digits(c);
    if (width == 0) return true;
    int v = c.kind == CHUNK_JULIAN ? get_julian(d) : is_part_digit(c.kind) ? dpart(d, c.kind - '0') : dpart(d, PART_MM);
    if (v < 0 || v >= (width == 3 ? 1000 : 100)) {
      os_fault("CVDAT.C", __LINE__, "add_digits() - bad number of digits");
      return false;
    }
    for (int i = width - 1; i >= 0; --i, v /= 10) digits[nd + i] = uint8_t(v % 10);
    nd += width;
    return true;
  });
  int total = 2 * d->len - 1;
  if (!ok || nd > total) return 0;
  // Right-aligned: the last token in the lowest digits.
  std::memset(d->val, 0, d->len);
  for (int i = 0; i < nd; ++i) {
    int k = total - nd + i;
    d->val[k / 2] |= uint8_t(k % 2 == 0 ? digits[i] << 4 : digits[i]);
  }
  d->val[d->len - 1] |= pd_pos_nibble();
  return 1;
}

int ntos_pd_date(date_desc* d) {
  if (d->val == nullptr || d->len < 1 || d->len > kPdDateMaxLen) return 0;
  int total = 2 * d->len - 1;
  bool neg = (d->val[d->len - 1] & 0x0F) == pd_neg_nibble();
  bool zero = true;
  for (int k = 0; k < total; ++k) {
    uint8_t digit = pd_digit(d->val, k);
    if (digit > 9) return 0;  // not a decimal digit: no packed value
    if (digit != 0 && k < total - 1) zero = false;
  }
  uint8_t last = pd_digit(d->val, total - 1);
  if (zero && neg && last == 1) {
    date_set_all(d, kPartNull);
    return 1;
  }
  if (zero && last == 0) {
    date_set_all(d, 0);
    return 1;
  }
  if (neg) return 0;
  int need = 0;
  if (!each_token(d, "ntos_pd_date", [&](const DateChunk& c) {
        need += pd_token_digits(c);
        return true;
      }))
    return 0;
  // The tokens of the storage mask fill the lowest digits; the digits above
  // them (the pad digit of a calendar date) are skipped.
  if (need > total) return 0;
  date_set_all(d, 0);
  int k = total - need, doy = -1;
  each_token(d, "ntos_pd_date", [&](const DateChunk& c) {
    int width = pd_token_digits(c);
    int v = 0;
    for (int i = 0; i < width; ++i) v = v * 10 + pd_digit(d->val, k++);
    if (c.kind == CHUNK_JULIAN)
      doy = v;
    else if (width == 2)
      dpart(d, is_part_digit(c.kind) ? c.kind - '0' : PART_MM) = int8_t(v);
    return true;
  });
  if (doy >= 0) {
    int32_t year = desc_year(d);
    if (doy < 1 || doy > (cv_leap_year(year) ? 366 : 365)) return 0;
    month_day_of(year, doy, &dpart(d, PART_MM), &dpart(d, PART_DD));
  }
  return parts_valid(d) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Universal dates: CCYYMMDDHHMMSSTH, "--" for a part outside the range

int ston_universal_date(date_desc* d) {
  if (d->val == nullptr) return 0;
  std::memset(d->val, ' ', d->len);
  if (date_is_null(d)) return 1;
  Out o{d->val, d->len < kUniDateLen ? d->len : kUniDateLen};
  if (date_is_zero(d)) {
    o.fill('0', kUniDateLen);
    return 1;
  }
  for (int p = PART_CC; p >= PART_TH && o.pos + 2 <= o.len; --p) {
    int v = dpart(d, p);
    if (in_range(d, p) && v >= 0 && v <= 99)
      put_digits(&o, v, 2, 'Z', false);
    else
      o.put("--", 2);
  }
  return 1;
}

int ntos_universal_date(date_desc* d) {
  if (d->val == nullptr) return 0;
  int n = trimmed_len(d->val, d->len < kUniDateLen ? d->len : kUniDateLen);
  if (n == 0) {
    date_set_all(d, kPartNull);
    d->hi = 8;
    d->lo = 1;
    return 1;
  }
  uint8_t text[kUniDateLen];
  std::memset(text, ' ', sizeof text);
  std::memcpy(text, d->val, size_t(n));
  bool exact = n == kUniDateLen;
  int hi = 0, lo = 0;
  bool gap = false;
  date_set_all(d, 0);
  for (int p = PART_CC; p >= PART_TH; --p) {
    const uint8_t* pair = text + 2 * (8 - p);
    bool d0 = is_digit(pair[0]), d1 = is_digit(pair[1]);
    if (d0 && d1) {
      dpart(d, p) = int8_t((pair[0] - '0') * 10 + (pair[1] - '0'));
      if (hi == 0) {
        hi = lo = p;
      } else if (!gap) {
        lo = p;
      } else {
        exact = false;
      }
      continue;
    }
    if (d0 || d1) {  // one digit: read, but inexact
      dpart(d, p) = int8_t(d0 ? pair[0] - '0' : pair[1] - '0');
      exact = false;
    } else if (!(std::memcmp(pair, "--", 2) == 0 || std::memcmp(pair, "  ", 2) == 0 ||
                 (p == PART_MN && same_nocase(pair, reinterpret_cast<const uint8_t*>("nn"), 2)) ||
                 same_nocase(pair, part_picture(p), 2))) {
      exact = false;
    }
    if (hi != 0) gap = true;
  }
  if (hi == 0) {
    date_set_all(d, kPartNull);
    d->hi = 8;
    d->lo = 1;
    return exact;
  }
  if (exact) {
    d->hi = uint8_t(hi);
    d->lo = uint8_t(lo);
  }
  if (date_is_zero(d)) return exact;
  bool changed = false;
  auto clamp = [&](int p, int low, int high) {
    if (!in_range(d, p)) return;
    int v = dpart(d, p);
    int w = v < low ? low : v > high ? high : v;
    if (w != v) {
      dpart(d, p) = int8_t(w);
      changed = true;
    }
  };
  clamp(PART_MM, 1, 12);
  int month = dpart(d, PART_MM);
  int cc = dpart(d, PART_CC), yy = dpart(d, PART_YY);
  clamp(PART_DD, 1, month >= 1 && month <= 12 ? month_length(cc * 100 + yy, month) : 31);
  clamp(PART_HH, 0, 23);
  clamp(PART_MN, 0, 59);
  clamp(PART_SS, 0, 59);
  return exact && !changed;
}

// ---------------------------------------------------------------------------
// Dispatch

namespace cvdat_detail {

// Reader and writer of each storage type.
struct DateForm {
  int (*ntos)(date_desc*);  // stored form -> parts
  int (*ston)(date_desc*);  // parts -> stored form
};

const DateForm* form_of(uint8_t type) {
  static const DateForm text{ntos_alp_date, ston_alp_date};
  static const DateForm binary{ntos_bin_date, ston_bin_date};
  static const DateForm packed{ntos_pd_date, ston_pd_date};
  static const DateForm universal{ntos_universal_date, ston_universal_date};
  switch (type) {
    case kElemDateAj:
    case kElemDateAg:
      return &text;
    case kElemDateBj:
    case kElemDateBg:
      return &binary;
    case kElemDatePj:
    case kElemDatePg:
      return &packed;
    case kElemDateUni:
      return &universal;
    default:
      return nullptr;
  }
}

}  // namespace

int cv_ntos_date(date_desc* d) {
  if (const DateForm* f = form_of(d->type)) return f->ntos(d);
  os_fault("CVDAT.C", __LINE__, "cv_ntos_date() - bad storage type");
  return 0;
}

int cv_ston_date(date_desc* d) {
  if (const DateForm* f = form_of(d->type)) return f->ston(d);
  os_fault("CVDAT.C", __LINE__, "cv_ston_date() - bad storage type");
  return 0;
}

// ---------------------------------------------------------------------------
// Date conversion blocks

namespace cvdat_detail {

// The session's default date mask (stored form): the mask an element
// without one of its own is shown through.
void default_date_mask(uint8_t* out) { std::memcpy(out, com->com_date_msk, kDateMaskLen); }

bool blank_mask(const uint8_t* m) {
  bool blanks = true, zeros = true;
  for (int i = 0; i < kDateMaskLen; ++i) {
    if (m[i] != ' ') blanks = false;
    if (m[i] != 0) zeros = false;
  }
  return blanks || zeros;
}

}  // namespace

namespace cvdat_detail {

// Where a compiled mask and its length and flags lie in the date area.
struct MaskSlot {
  size_t mask, len, ord, h24;
};
constexpr MaskSlot kStorageSlot{cnv_off::dat_st_mask, cnv_off::dat_st_len, cnv_off::dat_st_ord, cnv_off::dat_st_24h};
constexpr MaskSlot kDisplaySlot{cnv_off::dat_ds_mask, cnv_off::dat_ds_len, cnv_off::dat_ds_ord, cnv_off::dat_ds_24h};

// Compiles `given` (the session's default mask when blank) into its slot
// for the element's range; `d` keeps what the compile found. The compile's
// result (0 when the mask does not compile).
int compile_into(uint8_t* cnv, const MaskSlot& slot, const uint8_t* given, const cv_elem* e, uint8_t type, bool ampm,
                 date_desc* d) {
  d->msk = cnv + slot.mask;
  d->msk_len = kDateMaskLen;
  if (blank_mask(given))
    default_date_mask(d->msk);
  else
    std::memcpy(d->msk, given, kDateMaskLen);
  d->hi = e->hi;
  d->lo = e->lo;
  d->type = type;
  d->h24 = ampm ? 1 : 0;
  int result = cv_cmpl_date_msk(d);
  cnv[slot.len] = uint8_t(d->msk_len);
  cnv[slot.ord] = d->ordinal;
  cnv[slot.h24] = d->h24;
  return result;
}

}  // namespace

int set_cnv_dat(uint8_t* cnv, const cv_elem* e) {
  using namespace cnv_off;
  cnv[dat_hi] = e->hi;
  cnv[dat_lo] = e->lo;
  cnv[dat_item] = e->item_flag;
  date_desc st, ds;
  int stored_len = compile_into(cnv, kStorageSlot, e->st_mask, e, e->type, true, &st);
  if (stored_len == 0) {
    cv_set_status(cnv, kCvBadDateMask);
    return 0;
  }
  if (st.hi != e->hi || st.lo != e->lo) os_fault(KIVO_MODULE, __LINE__, "set_cnv_dat() - mask and hi/lo out of sync");
  put_le16(cnv + int_len, uint16_t(stored_len));
  int width = compile_into(cnv, kDisplaySlot, e->ds_mask, e, kElemAlpha, !e->mask_as_given, &ds);
  if (width == 0) {
    cv_set_status(cnv, kCvBadDateMask);
    return 0;
  }
  put_le16(cnv + ext_len, uint16_t(width));
  return 1;
}

int dat_itoe(uint8_t* cnv) {
  date_desc in;
  uint8_t mode = cnv[cnv_off::addr_mode];
  if (mode == kCnvNull) {
    date_set_all(&in, kPartNull);
  } else if (mode == kCnvUnknown || !cv_ntos_date(INT_DATE(&in, cnv, 0))) {
    date_set_all(&in, kPartUnknown);
  }
  cv_set_status(cnv, kCvOk);  // the address lookup leaves 200030 behind
  date_desc out;
  EXT_DATE(&out, cnv);
  std::memcpy(out.part, in.part, 8);
  if (!cv_ston_date(&out)) {
    cv_fill_ext(cnv, '?');
    cv_set_status(cnv, kCvBadDate);
    return 0;
  }
  return 1;
}

int dat_etoi(uint8_t* cnv) {
  date_desc text;
  if (!cv_ntos_date(EXT_DATE(&text, cnv))) {
    cv_set_status(cnv, kCvBadDate);
    return 0;
  }
  date_desc value;
  INT_DATE(&value, cnv, 1);
  std::memcpy(value.part, text.part, 8);
  if (!cv_ston_date(&value)) {
    cv_set_status(cnv, kCvBadDate);
    return 0;
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Date-description fillers

namespace cvdat_detail {

// The mask of a slot, its flags and the cnv's range.
void describe_mask(date_desc* d, const uint8_t* cnv, const MaskSlot& slot) {
  d->msk = const_cast<uint8_t*>(cnv) + slot.mask;
  d->msk_len = cnv[slot.len];
  d->ordinal = cnv[slot.ord];
  d->h24 = cnv[slot.h24];
  d->hi = cnv[cnv_off::dat_hi];
  d->lo = cnv[cnv_off::dat_lo];
}

}  // namespace

date_desc* INT_DATE(date_desc* d, uint8_t* cnv, int where) {
  d->val = where == 0 ? get_int_addr_dspl(cnv) : cv_int_addr(cnv);
  d->len = get_le16(cnv + cnv_off::int_len);
  describe_mask(d, cnv, kStorageSlot);
  d->type = cnv[cnv_off::type];
  d->null_pic = 0;
  d->display = 0;
  return d;
}

date_desc* EXT_DATE(date_desc* d, uint8_t* cnv) {
  d->val = cv_ext(cnv);
  d->len = get_le16(cnv + cnv_off::ext_len);
  describe_mask(d, cnv, kDisplaySlot);
  d->type = d->ordinal ? kElemDateAj : kElemDateAg;
  d->null_pic = cnv[cnv_off::dat_item];
  d->display = 1;
  return d;
}

date_desc* STAMP_DATE(date_desc* d, const date_stamp* stamp, uint8_t* base) {
  d->val = base + stamp->off;
  d->len = stamp->len;
  d->msk = stamp->msk;
  d->msk_len = stamp->msk_len;
  d->hi = stamp->hi;
  d->lo = stamp->lo;
  d->type = stamp->type;
  d->ordinal = stamp->ordinal;
  d->h24 = stamp->h24;
  d->null_pic = 0;
  d->display = 0;
  return d;
}

void UNIVERSAL_DATE(date_desc* d, uint8_t* buffer, uint16_t length) {
  d->val = buffer;
  d->len = length;
  d->type = kElemDateUni;
}

int cv_date_to_universal(date_desc* d, uint8_t* out16) {
  if (d->val == nullptr || !cv_ntos_date(d)) return 0;
  uint8_t text[kUniDateLen];
  date_desc u;
  UNIVERSAL_DATE(&u, text, kUniDateLen);
  u.hi = d->hi;
  u.lo = d->lo;
  std::memcpy(u.part, d->part, sizeof u.part);
  if (!cv_ston_date(&u)) return 0;
  std::memcpy(out16, text, kUniDateLen);
  return 1;
}

int cv_date_from_universal(date_desc* d, const uint8_t* text16) {
  uint8_t text[kUniDateLen];
  std::memcpy(text, text16, kUniDateLen);
  date_desc u;
  UNIVERSAL_DATE(&u, text, kUniDateLen);
  if (!cv_ntos_date(&u) || d->val == nullptr) return 0;
  // The parts are written to a copy first, so that a date that does not
  // fit the value's form leaves it as it was.
  std::vector<uint8_t> stored(d->val, d->val + d->len);
  uint8_t* const value = d->val;
  d->val = stored.data();
  std::memcpy(d->part, u.part, sizeof d->part);
  const int ok = cv_ston_date(d);
  d->val = value;
  if (ok) std::memcpy(value, stored.data(), stored.size());
  return ok != 0 ? 1 : 0;
}

int GREG_BIN_TO_STD(date_desc* d, uint8_t* value) {
  d->val = value;
  d->len = 8;
  d->msk = nullptr;
  d->msk_len = 0;
  d->type = kElemDateBg;
  d->hi = 8;
  d->lo = 1;
  d->ordinal = 0;
  d->h24 = 1;
  d->null_pic = 0;
  d->display = 0;
  return cv_ntos_date(d);
}
