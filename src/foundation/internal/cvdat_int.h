// Internals of the date conversions shared by the files of the module
// (cvdat.cpp the stored forms and conversion blocks, cvdat_cal.cpp the
// calendar, cvdat_mask.cpp the date masks, cvdat_text.cpp the text dates).
// Not for other callers: they use cvdat.h.
#pragma once

#include <cstdint>

#include "foundation/internal/cvdat.h"

namespace cvdat_detail {

// Session state, taken at first use (cvdat.cpp).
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
extern DateState g;

bool new_date_math();
int date_pivot_year();
int item_pivot_year();

// Characters (cvdat.cpp).
bool is_digit(uint8_t c);
bool same_nocase(const uint8_t* a, const uint8_t* b, int n);
bool all_blank(const uint8_t* p, int n);
int trimmed_len(const uint8_t* p, int n);
uint8_t typed_case(const uint8_t* w, int n);
void copy_case(uint8_t mode, uint8_t* to, const uint8_t* from, int n);

// The language's words, from the common area (cvdat.cpp).
const uint8_t* mon_nam(int i);
const uint8_t* day_nam(int i);
int mon_len(int i);
int day_len(int i);
const uint8_t* am_word();
const uint8_t* pm_word();
const uint8_t* part_picture(int p);

// Calendar helpers (cvdat_cal.cpp).
int32_t desc_year(const date_desc* d);
const int16_t* month_tbl(int32_t year);
int month_length(int32_t year, int month);
void month_day_of(int32_t year, int doy, int8_t* month, int8_t* day);
bool in_range(const date_desc* d, int p);
bool parts_valid(const date_desc* d);
int32_t old_day_number(int32_t y, int32_t doy);
int old_civil_date(int32_t n, int32_t* year, int32_t* doy);
void set_date_parts(date_desc* d, int32_t year, int month, int day);
int8_t pivot_century(int pivot, int year);

// Mask tokens (cvdat_mask.cpp).
bool is_part_digit(uint8_t c);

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

void put_digits(Out* o, int value, int digits, uint8_t fill, bool strip);



}  // namespace cvdat_detail
