// Dates: the calendar. The standard parts of a date, leap years, the day
// number and the day of the week, today's date, the century pivot, and the
// calendar helpers the stored and text forms share.
#include "foundation/internal/cvdat.h"

#include <cstring>

#include "foundation/coding.h"
#include "foundation/internal/cvdat_int.h"
#include "foundation/internal/os.h"

using namespace cvdat_detail;

namespace cvdat_detail {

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

}  // namespace cvdat_detail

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

namespace cvdat_detail {

// The century of a two-digit year under a pivot, from today's date.
int8_t pivot_century(int pivot, int year) {
  int8_t today[4];
  cv_today(today);
  int t = today[1];
  if (t < pivot && year >= pivot) return int8_t(today[0] - 1);
  if (t >= pivot && year < pivot) return int8_t(today[0] + 1);
  return today[0];
}

}  // namespace cvdat_detail

namespace {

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
