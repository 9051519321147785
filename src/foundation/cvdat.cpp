// Dates: the standard parts, the stored date forms (binary, packed,
// universal, text), the day number, the century pivot and date masks.
// The stored forms are documented in docs/formats/date-forms.md; the
// invariants this module keeps are listed in cvdat.h.
#include "foundation/cvdat.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "foundation/cnv.h"
#include "foundation/coding.h"
#include "foundation/com.h"
#include "foundation/cv.h"
#include "foundation/os.h"
#include "foundation/pacdec.h"
#include "foundation/ut.h"

namespace {

constexpr const char* kModule = "CVDAT.C";

// ---------------------------------------------------------------------------
// Session state, taken at first use

struct DateState {
  bool math_read = false;
  bool new_math = true;  // KIVO_OLD_DATE_MATH unset
  bool today_read = false;
  int8_t today[4] = {};  // CC YY MM DD
  bool pivot_read = false;
  int pivot = 0;  // KIVO_PIVOT_YEAR % 100, for cv_date_pivot
  bool item_pivot_read = false;
  int item_pivot = 0;  // KIVO_PIVOT_ITEMS or KIVO_PIVOT_YEAR, for text dates
};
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

// ---------------------------------------------------------------------------
// Date helpers

// The year whose calendar a date uses: CC x 100 + YY when the range holds
// the century and it is at least 1, else YY + 2000 (the same leap years as
// YY alone).
int32_t desc_year(const date_desc* d) {
  int cc = dpart(d, PART_CC), yy = dpart(d, PART_YY);
  if (d->hi == 8 && cc >= 1) return cc * 100 + yy;
  return yy + 2000;
}

const int16_t* month_tbl(int32_t year) { return cv_leap_year(year) ? leap_tbl : norm_tbl; }

int month_length(int32_t year, int month) {
  const int16_t* t = month_tbl(year);
  return t[month] - t[month - 1];
}

// Month and day of a day of the year (1 .. year's length).
void month_day_of(int32_t year, int doy, int8_t* month, int8_t* day) {
  const int16_t* t = month_tbl(year);
  int m = 1;
  while (m < 12 && doy > t[m]) ++m;
  *month = int8_t(m);
  *day = int8_t(doy - t[m - 1]);
}

bool in_range(const date_desc* d, int p) { return p <= d->hi && p >= d->lo; }

// Checks of a calendar date read from a text or a packed value, over the
// parts the range holds.
bool parts_valid(const date_desc* d) {
  int month = dpart(d, PART_MM), day = dpart(d, PART_DD);
  if (in_range(d, PART_CC) && (dpart(d, PART_CC) < 0 || dpart(d, PART_CC) > 99)) return false;
  if (in_range(d, PART_YY) && (dpart(d, PART_YY) < 0 || dpart(d, PART_YY) > 99)) return false;
  if (in_range(d, PART_MM) && (month < 1 || month > 12)) return false;
  if (in_range(d, PART_DD)) {
    if (day < 1 || day > 31) return false;
    if (in_range(d, PART_MM) && day > month_length(desc_year(d), month)) return false;
  }
  if (in_range(d, PART_HH) && dpart(d, PART_HH) > 24) return false;
  if (in_range(d, PART_MN) && dpart(d, PART_MN) > 59) return false;
  if (in_range(d, PART_SS) && dpart(d, PART_SS) > 59) return false;
  return true;
}

int32_t old_day_number(int32_t y, int32_t doy) {
  int32_t r = (y % 4) != 0 ? 365 * (y % 4) + 1 : 0;
  return doy + 146097 * (y / 400) + 36524 * ((y % 400) / 100) + 1461 * ((y % 100) / 4) + r;
}

// The old reader's calendar of a day number: 0 when the year passes 9999
// or the day of year does not fit it.
int old_civil_date(int32_t n, int32_t* year, int32_t* doy) {
  int32_t q = n / 146097, r = n - 146097 * q;
  int32_t c = r == 0 ? 0 : (r - 1) / 36524;
  int32_t f = (r - 36524 * c) / 1461, g4 = (r - 36524 * c) % 1461;
  int32_t y = 400 * q + 100 * c + 4 * f;
  if (g4 > 365) {
    ++y;
    g4 -= 366;
    if (g4 > 364) {
      ++y;
      g4 -= 365;
      if (g4 > 364) {
        ++y;
        g4 -= 365;
      }
    }
  }
  *year = y;
  *doy = g4 + 1;
  if (y > 9999) return 0;
  return *doy <= (cv_leap_year(y) ? 366 : 365);
}

void set_date_parts(date_desc* d, int32_t year, int month, int day) {
  dpart(d, PART_CC) = int8_t(year / 100);
  dpart(d, PART_YY) = int8_t(year % 100);
  dpart(d, PART_MM) = int8_t(month);
  dpart(d, PART_DD) = int8_t(day);
}

// ---------------------------------------------------------------------------
// Output of a text, cut at its length

struct Out {
  uint8_t* p;
  int len;
  int pos = 0;
  bool full() const { return pos >= len; }
  void put(const uint8_t* s, int n) {
    for (int i = 0; i < n && pos < len; ++i) p[pos++] = s[i];
  }
  void put(const char* s, int n) { put(reinterpret_cast<const uint8_t*>(s), n); }
  void fill(uint8_t c, int n) {
    for (int i = 0; i < n && pos < len; ++i) p[pos++] = c;
  }
  void put_case(uint8_t mode, const uint8_t* s, int n) {
    uint8_t buf[16];
    if (n > 16) n = 16;
    copy_case(mode, buf, s, n);
    put(buf, n);
  }
};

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

// ---------------------------------------------------------------------------
// Mask tokens

bool is_part_digit(uint8_t c) { return c >= '1' && c <= '8'; }

int coded_width(uint8_t kind) {
  switch (kind) {
    case CHUNK_JULIAN:
    case CHUNK_MON_ABBR:
    case CHUNK_DAY_ABBR:
      return 3;
    case CHUNK_MON_NAM:
    case CHUNK_DAY_NAM:
      return 10;
    default:
      return 2;
  }
}

void set_token(DateChunk* c, int mask_len, int width, uint8_t kind, uint8_t mod) {
  c->mask_len = mask_len;
  c->width = width;
  c->kind = kind;
  c->mod = mod;
  c->text_len = 0;
}

// A word of the language at mask[0..n): month name, day name, month
// abbreviation, day abbreviation, AM or PM word, in that order.
bool get_word(const uint8_t* m, int n, DateChunk* c) {
  for (int i = 1; i <= 12; ++i) {
    int l = mon_len(i);
    if (l > 0 && l <= n && same_nocase(m, mon_nam(i), l)) {
      set_token(c, l, l, CHUNK_MON_NAM, typed_case(m, l));
      return true;
    }
  }
  for (int i = 1; i <= 7; ++i) {
    int l = day_len(i);
    if (l > 0 && l <= n && same_nocase(m, day_nam(i), l)) {
      set_token(c, l, l, CHUNK_DAY_NAM, typed_case(m, l));
      return true;
    }
  }
  if (n >= 3) {
    for (int i = 1; i <= 12; ++i)
      if (same_nocase(m, com->com_mon_abbr[i], 3)) {
        set_token(c, 3, 3, CHUNK_MON_ABBR, typed_case(m, 3));
        return true;
      }
    for (int i = 1; i <= 7; ++i)
      if (same_nocase(m, com->com_day_abbr[i], 3)) {
        set_token(c, 3, 3, CHUNK_DAY_ABBR, typed_case(m, 3));
        return true;
      }
  }
  if (n >= 2 && (same_nocase(m, am_word(), 2) || same_nocase(m, pm_word(), 2))) {
    set_token(c, 2, 2, CHUNK_AMPM, typed_case(m, 2));
    return true;
  }
  return false;
}

// The token that starts at mask[0..n), if any.
bool get_token(const uint8_t* m, int n, int coded, DateChunk* c) {
  if (n <= 0) return false;
  if (m[0] == '~') {
    if (n >= 3 && (is_part_digit(m[1]) || m[1] == 'J') && (m[2] == 'Z' || m[2] == 'B')) {
      set_token(c, 3, coded_width(m[1] == 'J' ? uint8_t(CHUNK_JULIAN) : m[1]), m[1], m[2]);
      return true;
    }
    if (n >= 3 && (m[1] == 'A' || m[1] == 'S' || m[1] == 'M' || m[1] == 'm' || m[1] == 'D' || m[1] == 'd') &&
        (m[2] == 'U' || m[2] == 'L' || m[2] == 'C')) {
      set_token(c, 3, coded_width(m[1]), m[1], m[2]);
      return true;
    }
    set_token(c, 1, 0, CHUNK_TILDE, 0);
    return true;
  }
  if (n >= 3 && m[0] == '0' && m[1] == '0' && m[2] == '5') {
    set_token(c, 3, 3, CHUNK_JULIAN, 'Z');
    return true;
  }
  if (n >= 2 && is_part_digit(m[1]) && (m[0] == m[1] || m[0] == '0')) {
    uint8_t fill = m[0] == '0' ? 'Z' : 'B';
    if (m[1] == '5' && n >= 3 && m[2] == '5') {
      set_token(c, 3, 3, CHUNK_JULIAN, fill);
      return true;
    }
    set_token(c, 2, 2, m[1], fill);
    return true;
  }
  if (!coded) return get_word(m, n, c);
  return false;
}

// True when a literal written as it stands would not scan back as the
// same literal.
bool literal_needs_quotes(const char* s, int n, int coded) {
  DateChunk t;
  for (int i = 0; i < n; ++i) {
    auto* u = reinterpret_cast<const uint8_t*>(s + i);
    if (*u == '"' || *u == '\\' || *u == '~' || is_digit(*u)) return true;
    if (get_token(u, n - i, coded, &t)) return true;
  }
  return false;
}

// Appends a literal to a mask being built so that it scans back (in the
// given mode) as the same text; false when it does not fit.
bool put_literal(uint8_t* out, int cap, int* pos, const char* s, int n, int coded) {
  uint8_t buf[2 * kDateMaskLen + 2];
  int k = 0;
  if (!literal_needs_quotes(s, n, coded)) {
    std::memcpy(buf, s, size_t(n));
    k = n;
  } else {
    buf[k++] = '"';
    for (int i = 0; i < n; ++i) {
      if (s[i] == '"' || s[i] == '\\') buf[k++] = '\\';
      buf[k++] = uint8_t(s[i]);
    }
    buf[k++] = '"';
  }
  if (*pos + k > cap) return false;
  std::memcpy(out + *pos, buf, size_t(k));
  *pos += k;
  return true;
}

bool put_raw(uint8_t* out, int cap, int* pos, const void* s, int n) {
  if (*pos + n > cap) return false;
  std::memcpy(out + *pos, s, size_t(n));
  *pos += n;
  return true;
}

// ---------------------------------------------------------------------------
// Names in a text

// Finds one of the names `first`..`last` at text[0..n). A text written
// with names padded to 10 characters (`padded`: display with null
// pictures) is compared over 10 characters first; otherwise, or when none
// matches so, each name over its own length, the longest match winning.
// Returns the index (0 when none) and the characters it takes (10 when none).
int find_name(const uint8_t* text, int n, bool padded, int first, int last, bool months, int* taken) {
  auto name = [&](int i) { return months ? mon_nam(i) : day_nam(i); };
  auto len = [&](int i) { return months ? mon_len(i) : day_len(i); };
  if (padded && n >= 10) {
    for (int i = first; i <= last; ++i)
      if (len(i) > 0 && same_nocase(text, name(i), 10)) {
        *taken = 10;
        return i;
      }
  }
  int best = 0, best_len = 0;
  for (int i = first; i <= last; ++i) {
    int l = len(i);
    if (l > best_len && l <= n && same_nocase(text, name(i), l)) {
      best = i;
      best_len = l;
    }
  }
  *taken = best ? best_len : 10;
  return best;
}

// A part of `digits` characters at text[0..avail): leading and trailing
// blanks allowed. In display text a single digit followed by a non-digit
// is taken alone (the writer leaves out the leading blanks of blank-filled
// parts). Returns the characters taken, 0 when not a number.
int read_number(const uint8_t* t, int avail, int digits, bool display, int* value) {
  int n = digits <= avail ? digits : avail;
  int i = 0, v = 0, nd = 0;
  while (i < n && t[i] == ' ') ++i;
  while (i < n && is_digit(t[i])) {
    v = v * 10 + (t[i] - '0');
    ++nd;
    ++i;
  }
  int end = i;
  while (i < n && t[i] == ' ') ++i;
  if (nd > 0 && i == n && n == digits) {
    *value = v;
    return n;
  }
  if (display && nd > 0 && end < digits) {
    *value = v;
    return end;
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Parts and calendar

const int16_t leap_tbl[13] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366};
const int16_t norm_tbl[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

void date_set_all(date_desc* d, int8_t v) { std::memset(d->part, uint8_t(v), 8); }

bool date_is_null(const date_desc* d) {
  for (int8_t p : d->part)
    if (p != kPartNull) return false;
  return true;
}

bool date_is_zero(const date_desc* d) {
  for (int8_t p : d->part)
    if (p != 0) return false;
  return true;
}

bool cv_leap_year(int32_t y) { return y % 400 == 0 || (y % 4 == 0 && y % 100 != 0); }

int cv_day_of_week(int32_t day) { return day > 0 ? (day + 4) % 7 + 1 : 0; }

int32_t cv_day_number(int32_t year, int month, int day) {
  int32_t a = (14 - month) / 12, y = year + 4800 - a, m = month + 12 * a - 3;
  return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045 - kJulianBias;
}

void cv_civil_date(int32_t day, int32_t* year, int* month, int* day_of_month) {
  int64_t a = int64_t(day) + kJulianBias + 32044;
  int64_t b = (4 * a + 3) / 146097, c = a - 146097 * b / 4;
  int64_t d = (4 * c + 3) / 1461, e = c - 1461 * d / 4, m = (5 * e + 2) / 153;
  *day_of_month = int(e - (153 * m + 2) / 5 + 1);
  *month = int(m + 3 - 12 * (m / 10));
  *year = int32_t(100 * b + d - 4800 + m / 10);
}

int32_t get_julian(const date_desc* d) {
  if (dpart(d, PART_CC) < 0) return -1;
  if (date_is_zero(d)) return 0;
  int month = dpart(d, PART_MM), day = dpart(d, PART_DD);
  if (month > 12) month = 12;
  if (month <= 0) return day;
  return month_tbl(desc_year(d))[month - 1] + (day <= 1 ? 1 : day);
}

int32_t cv_get_days(const date_desc* d, int ordinal) {
  if (dpart(d, PART_CC) < 0) return -1;
  if (date_is_zero(d)) return 0;
  int32_t doy = get_julian(d);
  if (ordinal) {
    if (d->hi == 8) return dpart(d, PART_CC) * 100000 + dpart(d, PART_YY) * 1000 + doy;
    if (d->hi == 7) return dpart(d, PART_YY) * 1000 + doy;
    return doy;
  }
  int32_t y = desc_year(d);
  if (new_date_math()) {
    int month = dpart(d, PART_MM), day = dpart(d, PART_DD);
    if (month > 12) month = 12;
    return cv_day_number(y, month <= 1 ? 1 : month, day <= 1 ? 1 : day);
  }
  return old_day_number(y, doy);
}

void cv_today(int8_t out[4]) {
  if (!g.today_read) {
    // The session clock (local time, KIVO_FAKE_TIME applied): its day is a
    // binary date's day word, the day number less 370.
    uint8_t tv[8];
    os_kivo_time(tv);
    int32_t year;
    int month, day;
    cv_civil_date(int32_t(get_le32(tv)) + 370, &year, &month, &day);
    g.today[0] = int8_t(year / 100);
    g.today[1] = int8_t(year % 100);
    g.today[2] = int8_t(month);
    g.today[3] = int8_t(day);
    g.today_read = true;
  }
  std::memcpy(out, g.today, 4);
}

namespace {

// The century of a two-digit year under a pivot, from today's date.
int8_t pivot_century(int pivot, int year) {
  int8_t today[4];
  cv_today(today);
  int t = today[1];
  if (t < pivot && year >= pivot) return int8_t(today[0] - 1);
  if (t >= pivot && year < pivot) return int8_t(today[0] + 1);
  return today[0];
}

int pivot_one(int pivot, date_desc* d) {
  if (d == nullptr || d->hi != 7) return 0;
  int yy = dpart(d, PART_YY);
  if (yy < 0) return 0;
  dpart(d, PART_CC) = pivot_century(pivot, yy);
  return 1;
}

}  // namespace

int cv_date_pivot(int /*kind*/, date_desc* first, date_desc* second) {
  int pivot = date_pivot_year();
  if (pivot == 0) return 0;
  int a = pivot_one(pivot, first);
  int b = pivot_one(pivot, second);
  return a || b;
}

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

namespace {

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

namespace {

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
      os_fault(kModule, __LINE__, "%s() - bad mask token", who);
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
      os_fault(kModule, __LINE__, "add_digits() - bad number of digits");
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

namespace {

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
  os_fault(kModule, __LINE__, "cv_ntos_date() - bad storage type");
  return 0;
}

int cv_ston_date(date_desc* d) {
  if (const DateForm* f = form_of(d->type)) return f->ston(d);
  os_fault(kModule, __LINE__, "cv_ston_date() - bad storage type");
  return 0;
}

// ---------------------------------------------------------------------------
// Masks: scanner

int cv_get_chunk(const uint8_t* mask, int len, int coded, DateChunk* out) {
  if (len <= 0) return 0;
  if (get_token(mask, len, coded, out)) return out->mask_len;
  // A literal: up to the next place a token starts, honouring quotes and
  // backslashes.
  out->kind = CHUNK_LITERAL;
  out->mod = 0;
  out->text_len = 0;
  int i = 0;
  bool quoted = false;
  DateChunk probe;
  while (i < len) {
    uint8_t ch = mask[i];
    if (!quoted && get_token(mask + i, len - i, coded, &probe)) break;
    if (ch == '"') {
      quoted = !quoted;
      ++i;
      continue;
    }
    if (ch == '\\' && i + 1 < len) ++i;
    if (out->text_len < kDateMaskLen) out->text[out->text_len++] = char(mask[i]);
    ++i;
  }
  out->mask_len = i;
  out->width = out->text_len;
  return i;
}

// ---------------------------------------------------------------------------
// Masks: compile

int cv_cmpl_date_msk(date_desc* d) {
  const int cap = d->msk_len;
  const bool ampm_allowed = d->h24 != 0;
  uint8_t out[2 * kDateMaskLen + 8];
  int outcap = cap < int(sizeof out) ? cap : int(sizeof out);
  int pos = 0, width = 0;
  bool present[9] = {};
  d->ordinal = 0;
  d->h24 = 1;
  // Literals wait for the first token; after a token they follow its fate.
  enum { NONE, KEPT, DROPPED } last = NONE;
  char pending[2 * kDateMaskLen];
  int pending_len = 0;
  int kept_pos = 0, kept_width = 0;
  bool fits = true;
  int mpos = 0, mlen = trimmed_len(d->msk, d->msk_len);
  DateChunk c;
  while (int n = cv_get_chunk(d->msk + mpos, mlen - mpos, 1, &c)) {
    mpos += n;
    if (c.kind == CHUNK_LITERAL) {
      if (last == NONE) {
        int k = c.text_len;
        if (pending_len + k > int(sizeof pending)) k = int(sizeof pending) - pending_len;
        std::memcpy(pending + pending_len, c.text, size_t(k));
        pending_len += k;
      } else if (last == KEPT) {
        fits = fits && put_literal(out, outcap, &pos, c.text, c.text_len, 1);
        width += c.text_len;
      }
      continue;
    }
    bool keep = false;
    uint8_t hi = d->hi, lo = d->lo;
    if (is_part_digit(c.kind)) {
      int p = c.kind - '0';
      keep = p <= hi && p >= lo;
      if (keep) present[p] = true;
    } else {
      switch (c.kind) {
        case CHUNK_AMPM:
          keep = hi >= PART_HH && lo <= PART_HH && ampm_allowed;
          if (keep) d->h24 = 0;
          break;
        case CHUNK_DAY_ABBR:
        case CHUNK_DAY_NAM:
          keep = hi > 6 && lo <= 5;
          break;
        case CHUNK_JULIAN:
          keep = hi >= 6 && lo < 6;
          if (keep) {
            d->ordinal = 1;
            present[PART_MM] = present[PART_DD] = true;
          }
          break;
        case CHUNK_MON_ABBR:
        case CHUNK_MON_NAM:
          keep = hi >= 6 && lo < 7;
          if (keep) present[PART_MM] = true;
          break;
        case CHUNK_SUFFIX:
          keep = hi > 4 && lo <= 5;
          break;
        default:
          os_fault(kModule, __LINE__, "cv_cmpl_date_msk() - bad mask token");
          return 0;
      }
    }
    if (keep) {
      if (last == NONE && pending_len > 0) {
        fits = fits && put_literal(out, outcap, &pos, pending, pending_len, 1);
        width += pending_len;
      }
      uint8_t code[3] = {'~', c.kind, c.mod};
      fits = fits && put_raw(out, outcap, &pos, code, 3);
      width += coded_width(c.kind);
      kept_pos = pos;
      kept_width = width;
      last = KEPT;
    } else {
      last = DROPPED;
    }
  }
  if (last == DROPPED) {
    pos = kept_pos;
    width = kept_width;
  }
  if (!fits) return 0;  // the compiled form would not fit the mask field
  std::memcpy(d->msk, out, size_t(pos));
  std::memset(d->msk + pos, ' ', size_t(cap - pos));
  d->msk_len = uint16_t(pos);
  // The range becomes the run of present parts.
  int first = 0, last_p = 0;
  bool contiguous = true;
  for (int p = 8; p >= 1; --p) {
    if (!present[p]) continue;
    if (first == 0)
      first = p;
    else if (last_p != p + 1)
      contiguous = false;
    last_p = p;
  }
  if (first != 0 && contiguous) {
    d->hi = uint8_t(first);
    d->lo = uint8_t(last_p);
  } else {
    d->hi = d->lo = 0;
  }
  bool none = d->hi == 0;
  switch (d->type) {
    case kElemAlpha:
      d->type = d->ordinal ? kElemDateAj : kElemDateAg;
      [[fallthrough]];
    case kElemDateAj:
    case kElemDateAg:
      return none ? 0 : width;
    case kElemBinary:
      d->type = d->ordinal ? kElemDateBj : kElemDateBg;
      [[fallthrough]];
    case kElemDateBj:
    case kElemDateBg:
      if (none) return 0;
      return (d->hi > 4 && d->lo <= 4) ? 8 : 4;
    case kElemPacked:
      d->type = d->ordinal ? kElemDatePj : kElemDatePg;
      [[fallthrough]];
    case kElemDatePj:
    case kElemDatePg:
      return none ? 0 : d->hi - d->lo + 2;
    case kElemDateUni:
      return none ? 0 : kUniDateLen;
    default:
      os_fault(kModule, __LINE__, "cv_cmpl_date_msk() - bad storage type");
      return 0;
  }
}

// ---------------------------------------------------------------------------
// Text dates: reader

int ntos_alp_date(date_desc* d) {
  const uint8_t* t = d->val;
  const int len = d->len;
  if (t == nullptr) return 0;
  if (all_blank(t, len)) {
    date_set_all(d, kPartNull);
    return 1;
  }
  date_set_all(d, 0);
  const bool display = d->display != 0;
  int pos = 0, mpos = 0, doy = -1;
  bool pm = false, am = false, has_century = false;
  DateChunk c;
  while (mpos < d->msk_len && pos < len) {
    int n = cv_get_chunk(d->msk + mpos, d->msk_len - mpos, 1, &c);
    if (n == 0) break;
    mpos += n;
    const uint8_t* at = t + pos;
    int avail = len - pos;
    if (is_part_digit(c.kind) || c.kind == CHUNK_JULIAN) {
      int digits = c.kind == CHUNK_JULIAN ? 3 : 2;
      if (avail < 2 && !(display && avail == 1 && is_digit(at[0]))) {
        os_fault(kModule, __LINE__, "cv_ntos_date() - bad raw length");
        return 0;
      }
      if (c.kind == PART_CC + '0') has_century = true;
      const uint8_t* pic = c.kind == CHUNK_JULIAN ? com->com_wrd_ddd : part_picture(c.kind - '0');
      if (avail >= digits && (all_blank(at, digits) || same_nocase(at, pic, digits))) {
        if (c.kind == CHUNK_JULIAN) {
          dpart(d, PART_MM) = dpart(d, PART_DD) = kPartNull;
          doy = -1;
        } else {
          dpart(d, c.kind - '0') = kPartNull;
        }
        pos += digits;
        continue;
      }
      int v = 0;
      int took = read_number(at, avail, digits, display, &v);
      if (took == 0) return 0;
      pos += took;
      if (c.kind == CHUNK_JULIAN) {
        if (v > 366) return 0;
        doy = v;
        dpart(d, PART_MM) = dpart(d, PART_DD) = int8_t(v == 0 ? 0 : 1);
      } else {
        dpart(d, c.kind - '0') = int8_t(v);
      }
      continue;
    }
    switch (c.kind) {
      case CHUNK_AMPM:
        if (avail < 2) return 0;
        if (same_nocase(at, am_word(), 2))
          am = true;
        else if (same_nocase(at, pm_word(), 2))
          pm = true;
        else
          return 0;
        pos += 2;
        break;
      case CHUNK_DAY_ABBR:
        pos += 3;
        break;
      case CHUNK_DAY_NAM: {
        int taken;
        find_name(at, avail, display && d->null_pic, 1, 7, false, &taken);
        pos += taken;
        break;
      }
      case CHUNK_MON_ABBR: {
        int m = -1;
        for (int i = 1; i <= 12 && avail >= 3; ++i)
          if (same_nocase(at, com->com_mon_abbr[i], 3)) m = i;
        dpart(d, PART_MM) = int8_t(m);
        pos += 3;
        break;
      }
      case CHUNK_MON_NAM: {
        int taken;
        int m = find_name(at, avail, display && d->null_pic, 1, 12, true, &taken);
        dpart(d, PART_MM) = int8_t(m ? m : -1);
        pos += taken;
        break;
      }
      case CHUNK_SUFFIX:
        pos += 2;
        break;
      case CHUNK_LITERAL:
        if (c.text_len > avail) {
          if (!all_blank(reinterpret_cast<const uint8_t*>(c.text) + avail, c.text_len - avail) ||
              std::memcmp(at, c.text, size_t(avail)) != 0)
            return 0;
          pos = len;
        } else {
          if (std::memcmp(at, c.text, size_t(c.text_len)) != 0) return 0;
          pos += c.text_len;
        }
        break;
      default:
        os_fault(kModule, __LINE__, "cv_ntos_date() - bad mask token");
        return 0;
    }
  }
  if (pos > len) pos = len;
  // The rest of the mask (the text is used up) and of the text are blank.
  while (mpos < d->msk_len) {
    int n = cv_get_chunk(d->msk + mpos, d->msk_len - mpos, 1, &c);
    if (n == 0) break;
    mpos += n;
    if (c.kind != CHUNK_LITERAL || !all_blank(reinterpret_cast<const uint8_t*>(c.text), c.text_len)) return 0;
  }
  if (!all_blank(t + pos, len - pos)) return 0;

  bool all_zero = true, all_null = true;
  for (int p = d->hi; p >= d->lo && p >= 1; --p) {
    if (dpart(d, p) != 0) all_zero = false;
    if (dpart(d, p) != kPartNull) all_null = false;
  }
  if (all_zero && (d->hi != 8 || has_century)) {
    date_set_all(d, 0);
    return 1;
  }
  if (all_null) {
    date_set_all(d, kPartNull);
    return 1;
  }
  if (d->hi == 8 && !has_century) {
    int pivot = item_pivot_year();
    int8_t today[4];
    cv_today(today);
    if (pivot == 0 || d->lo > 7)
      dpart(d, PART_CC) = today[0];
    else
      dpart(d, PART_CC) = pivot_century(pivot, dpart(d, PART_YY));
  }
  if (in_range(d, PART_CC) && dpart(d, PART_CC) < 0) return 0;
  if (in_range(d, PART_YY) && dpart(d, PART_YY) < 0) return 0;
  if (doy > 0) {
    int32_t year = desc_year(d);
    if (doy > (cv_leap_year(year) ? 366 : 365)) return 0;
    month_day_of(year, doy, &dpart(d, PART_MM), &dpart(d, PART_DD));
  }
  if (!parts_valid(d)) return 0;
  if (in_range(d, PART_HH)) {
    int8_t& hh = dpart(d, PART_HH);
    if (!d->h24) {
      if (hh < 1 || hh > 12) return 0;
      if (pm && hh < 12) hh = int8_t(hh + 12);
      if (am && hh == 12) hh = 0;
    }
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Text dates: writer

namespace {

enum DateState3 { KNOWN, NUL, UNKNOWN };

// Whether the calendar date held in the range is known, null or unknown.
DateState3 date_state(const date_desc* d) {
  DateState3 s = KNOWN;
  for (int p = PART_CC; p >= PART_DD; --p) {
    if (!in_range(d, p)) continue;
    if (dpart(d, p) == kPartUnknown) return UNKNOWN;
    if (dpart(d, p) < 0) s = NUL;
  }
  return s;
}

// A day or month word in the token's case: its abbreviation (3 characters)
// or its name, padded to 10 characters when `pad`.
void put_word(Out* o, uint8_t mode, bool name, const uint8_t* abbr, const uint8_t* full, int full_len, bool pad) {
  if (!name) {
    o->put_case(mode, abbr, 3);
    return;
  }
  o->put_case(mode, full, full_len);
  if (pad) o->fill(' ', 10 - full_len);
}

const char* suffix_of(int v) {
  int last = v % 10;
  if (v >= 4 && v <= 20) return "TH";
  return last == 1 ? "ST" : last == 2 ? "ND" : last == 3 ? "RD" : "TH";
}

}  // namespace

int ston_alp_date(date_desc* d) {
  if (d->val == nullptr) return 0;
  std::memset(d->val, ' ', d->len);
  const bool show_null = d->null_pic && d->display;
  if (date_is_null(d) && !show_null) return 1;
  const bool blank_nulls = cv_530_behavior != 0 && !d->null_pic;
  Out o{d->val, d->len};
  DateChunk c;
  int mpos = 0;
  int prev_kind = 0;
  while (!o.full()) {
    int n = cv_get_chunk(d->msk + mpos, d->msk_len - mpos, 1, &c);
    if (n == 0) break;
    mpos += n;
    if (is_part_digit(c.kind) || c.kind == CHUNK_JULIAN) {
      int digits = c.kind == CHUNK_JULIAN ? 3 : 2;
      int v;
      bool unknown, null;
      if (c.kind == CHUNK_JULIAN) {
        DateState3 s = date_state(d);
        unknown = s == UNKNOWN;
        null = s == NUL;
        v = null || unknown ? -1 : get_julian(d);
      } else {
        v = dpart(d, c.kind - '0');
        unknown = v == kPartUnknown;
        null = v < 0 && !unknown;
      }
      if (null || unknown) {
        if (blank_nulls)
          o.fill(' ', digits);
        else if (unknown)
          o.fill('?', digits);
        else
          o.put(c.kind == CHUNK_JULIAN ? com->com_wrd_ddd : part_picture(c.kind - '0'), digits);
      } else {
        if (c.kind == PART_HH + '0' && !d->h24) {
          if (v == 0)
            v = 12;
          else if (v > 12)
            v -= 12;
        }
        // A year right after its century is the low half of one number:
        // its zeros are not leading ("2005", never "20 5").
        uint8_t fill = c.kind == PART_YY + '0' && prev_kind == PART_CC + '0' ? uint8_t('Z') : c.mod;
        put_digits(&o, v, digits, fill, d->display && !d->null_pic);
      }
      prev_kind = c.kind;
      continue;
    }
    switch (c.kind) {
      case CHUNK_AMPM: {
        int hh = dpart(d, PART_HH);
        if (hh == kPartUnknown)
          o.fill('?', 2);
        else
          o.put_case(c.mod, hh > 11 ? pm_word() : am_word(), 2);
        break;
      }
      case CHUNK_DAY_ABBR:
      case CHUNK_DAY_NAM: {
        DateState3 s = date_state(d);
        bool name = c.kind == CHUNK_DAY_NAM;
        int width = name ? 10 : 3;
        if (s != KNOWN) {
          if (show_null) o.fill(s == UNKNOWN ? '?' : ' ', width);
          break;
        }
        int wd = cv_day_of_week(cv_get_days(d, 0));
        put_word(&o, c.mod, name, com->com_day_abbr[wd], day_nam(wd), day_len(wd), show_null);
        break;
      }
      case CHUNK_MON_ABBR:
      case CHUNK_MON_NAM: {
        int m = dpart(d, PART_MM);
        bool name = c.kind == CHUNK_MON_NAM;
        int width = name ? 10 : 3;
        if (m == kPartUnknown) {
          if (show_null) o.fill('?', width);
          break;
        }
        if (m < 1 || m > 12) {
          if (!show_null) break;
          m = 0;  // entry 0 is the month's picture
        }
        put_word(&o, c.mod, name, com->com_mon_abbr[m], mon_nam(m), mon_len(m), show_null);
        break;
      }
      case CHUNK_SUFFIX: {
        int v = dpart(d, PART_DD);
        if (prev_kind == CHUNK_JULIAN || d->ordinal) {
          DateState3 s = date_state(d);
          v = s == KNOWN ? get_julian(d) : s == UNKNOWN ? kPartUnknown : kPartNull;
        }
        if (v == kPartUnknown) {
          if (show_null) o.fill('?', 2);
        } else if (v < 0) {
          if (show_null) o.fill(' ', 2);
        } else {
          o.put_case(c.mod, reinterpret_cast<const uint8_t*>(suffix_of(v)), 2);
        }
        break;
      }
      case CHUNK_LITERAL:
        o.put(c.text, c.text_len);
        break;
      default:
        os_fault(kModule, __LINE__, "cv_ston_date() - bad mask token");
        return 0;
    }
    prev_kind = c.kind;
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Masks: display form <-> stored form

int cv_xlate_dat_msk(uint8_t* mask, uint32_t* state) {
  *state = 2;
  const int len = trimmed_len(mask, kDateMaskLen);
  if (std::memchr(mask, '~', size_t(len)) != nullptr) return 0;
  uint8_t out[kDateMaskLen];
  int pos = 0;
  bool seen_part[9] = {}, seen_month = false, seen_day = false, seen_ampm = false, seen_julian = false;
  int mpos = 0;
  DateChunk c;
  while (int n = cv_get_chunk(mask + mpos, len - mpos, 0, &c)) {
    const uint8_t* raw = mask + mpos;
    mpos += n;
    bool ok = true;
    if (c.kind == CHUNK_LITERAL) {
      ok = put_raw(out, kDateMaskLen, &pos, raw, n);
    } else {
      bool* seen = nullptr;
      if (is_part_digit(c.kind))
        seen = &seen_part[c.kind - '0'];
      else if (c.kind == CHUNK_JULIAN)
        seen = &seen_julian;
      else if (c.kind == CHUNK_AMPM)
        seen = &seen_ampm;
      else if (c.kind == CHUNK_DAY_ABBR || c.kind == CHUNK_DAY_NAM)
        seen = &seen_day;
      else
        seen = &seen_month;
      bool repeat = *seen || (c.kind == CHUNK_JULIAN && seen_month) ||
                    ((c.kind == CHUNK_MON_ABBR || c.kind == CHUNK_MON_NAM) && seen_julian);
      *seen = true;
      if (repeat) {
        ok = put_literal(out, kDateMaskLen, &pos, reinterpret_cast<const char*>(raw), n, 0);
      } else if (is_part_digit(c.kind) || c.kind == CHUNK_JULIAN) {
        ok = put_raw(out, kDateMaskLen, &pos, raw, n);
      } else {
        uint8_t code[3] = {'~', c.kind, c.mod};
        ok = put_raw(out, kDateMaskLen, &pos, code, 3);
      }
      // A suffix typed after a day part or a day of year.
      if (ok && !repeat && (c.kind == PART_DD + '0' || c.kind == CHUNK_JULIAN) && len - mpos >= 2) {
        const uint8_t* s = mask + mpos;
        static const char* const kSuffixes[] = {"ST", "ND", "RD", "TH"};
        for (const char* sfx : kSuffixes) {
          if (same_nocase(s, reinterpret_cast<const uint8_t*>(sfx), 2)) {
            uint8_t code[3] = {'~', CHUNK_SUFFIX, typed_case(s, 2)};
            ok = put_raw(out, kDateMaskLen, &pos, code, 3);
            mpos += 2;
            break;
          }
        }
      }
    }
    if (!ok) return 0;
  }
  std::memcpy(mask, out, size_t(pos));
  std::memset(mask + pos, ' ', size_t(kDateMaskLen - pos));
  *state = 1;
  return 1;
}

int cv_unxlate_dat_msk(uint8_t* mask, uint32_t* state) {
  *state = 2;
  const int len = trimmed_len(mask, kDateMaskLen);
  uint8_t out[kDateMaskLen];
  int pos = 0, mpos = 0;
  DateChunk c;
  while (int n = cv_get_chunk(mask + mpos, len - mpos, 1, &c)) {
    mpos += n;
    bool ok = true;
    uint8_t word[10];
    if (c.kind == CHUNK_LITERAL) {
      ok = put_literal(out, kDateMaskLen, &pos, c.text, c.text_len, 0);
    } else if (is_part_digit(c.kind)) {
      uint8_t pair[2] = {uint8_t(c.mod == 'Z' ? '0' : c.kind), c.kind};
      ok = put_raw(out, kDateMaskLen, &pos, pair, 2);
    } else if (c.kind == CHUNK_JULIAN) {
      ok = put_raw(out, kDateMaskLen, &pos, c.mod == 'Z' ? "005" : "555", 3);
    } else if (c.kind == CHUNK_TILDE) {
      return 0;
    } else {
      const uint8_t* src;
      int l;
      switch (c.kind) {
        case CHUNK_AMPM:
          src = am_word(), l = 2;
          break;
        case CHUNK_DAY_ABBR:
          src = com->com_day_abbr[1], l = 3;
          break;
        case CHUNK_MON_ABBR:
          src = com->com_mon_abbr[1], l = 3;
          break;
        case CHUNK_DAY_NAM:
          src = day_nam(1), l = day_len(1);
          break;
        case CHUNK_MON_NAM:
          src = mon_nam(1), l = mon_len(1);
          break;
        default:
          src = reinterpret_cast<const uint8_t*>("TH"), l = 2;
          break;  // suffix
      }
      copy_case(c.mod, word, src, l);
      ok = put_raw(out, kDateMaskLen, &pos, word, l);
    }
    if (!ok) return 0;
  }
  std::memcpy(mask, out, size_t(pos));
  std::memset(mask + pos, ' ', size_t(kDateMaskLen - pos));
  *state = 1;
  return 1;
}

// ---------------------------------------------------------------------------
// Date conversion blocks

namespace {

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

namespace {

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
  if (st.hi != e->hi || st.lo != e->lo) os_fault("CV.C", __LINE__, "set_cnv_dat() - mask and hi/lo out of sync");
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

namespace {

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

void cvdat_reset_for_tests(const int8_t* today) {
  g = DateState{};
  if (today != nullptr) {
    std::memcpy(g.today, today, 4);
    g.today_read = true;
  }
}
