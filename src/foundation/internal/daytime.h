// Time values and calendar dates.
//
// A time value is 8 bytes: a u32 day number (the Unix day plus 719159, so
// 1970-01-01 is day 719159) and a u32 count of hundredths of a second since
// local midnight. These helpers convert between it and the calendar in the
// proleptic Gregorian calendar, with no table and no time-zone lookups.
#pragma once

#include <cstdint>
#include <ctime>

#include "foundation/coding.h"

inline constexpr int32_t kUnixDayOffset = 719159;

struct CivilTime {
  int year, month, day;             // month 1..12, day 1..31
  int hour, minute, second, hund;   // hund 0..99
};

// Days since 1970-01-01 of a calendar date.
constexpr int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

// Calendar date of a count of days since 1970-01-01.
constexpr void civil_from_days(int64_t z, int* y, int* m, int* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = int(doy - (153 * mp + 2) / 5 + 1);
  *m = int(mp < 10 ? mp + 3 : mp - 9);
  *y = int(int64_t(yoe) + era * 400 + (*m <= 2));
}

inline CivilTime civil_of_time_value(const uint8_t* tv) {
  CivilTime c{};
  civil_from_days(int64_t(get_le32s(tv)) - kUnixDayOffset, &c.year, &c.month, &c.day);
  uint32_t h = get_le32(tv + 4);
  c.hund = int(h % 100);
  h /= 100;
  c.second = int(h % 60);
  c.minute = int(h / 60 % 60);
  c.hour = int(h / 3600);
  return c;
}

// 16 digits CCYYMMDDhhmmssth of a time value into out (17 bytes, NUL
// included).
inline void format_time_stamp(const uint8_t* tv, char* out) {
  CivilTime t = civil_of_time_value(tv);
  auto two = [&](int at, int v) {
    out[at] = char('0' + v / 10 % 10);
    out[at + 1] = char('0' + v % 10);
  };
  int y = ((t.year % 10000) + 10000) % 10000;
  two(0, y / 100);
  two(2, y % 100);
  two(4, t.month);
  two(6, t.day);
  two(8, t.hour % 100);
  two(10, t.minute);
  two(12, t.second);
  two(14, t.hund);
  out[16] = '\0';
}

// The time value of a platform time in local time (seconds since the epoch).
inline void time_value_of_local(time_t t, uint32_t micros, uint8_t* tv) {
  tm lt{};
  localtime_r(&t, &lt);
  int64_t day = days_from_civil(lt.tm_year + 1900, unsigned(lt.tm_mon + 1), unsigned(lt.tm_mday)) + kUnixDayOffset;
  put_le32(tv, uint32_t(day));
  put_le32(tv + 4, uint32_t((lt.tm_hour * 3600 + lt.tm_min * 60 + lt.tm_sec) * 100) + micros / 10000);
}

// The time value of now, in local time.
inline void time_value_now(uint8_t* tv) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  time_value_of_local(ts.tv_sec, uint32_t(ts.tv_nsec / 1000), tv);
}
