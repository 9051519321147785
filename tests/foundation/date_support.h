// Shared pieces of the date tests: a fixture with a fixed "today" and quiet
// internal faults, and builders of date descriptions.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/coding.h"
#include "foundation/internal/com.h"
#include "foundation/internal/cvdat.h"
#include "foundation/foundation_testseam.h"
#include "foundation/internal/os.h"

// 12 December 2026, a Saturday.
inline constexpr int8_t kToday[4] = {20, 26, 12, 12};

class DateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"KIVO_OLD_DATE_MATH", "KIVO_PIVOT_YEAR", "KIVO_PIVOT_ITEMS", "KIVO_OLD_NULL_DATE"})
      unsetenv(v);
    com_fill();
    com->com_conn = 5;  // internal faults are logged, never asked about
    ut_dbg[0] = '\0';
    cvdat_reset_for_tests(kToday);
  }
  void TearDown() override {
    for (const char* v : {"KIVO_OLD_DATE_MATH", "KIVO_PIVOT_YEAR", "KIVO_PIVOT_ITEMS", "KIVO_OLD_NULL_DATE"})
      unsetenv(v);
    com->com_conn = 0;
    cvdat_reset_for_tests();
  }
};

// Sets the parts CC YY MM DD HH MN SS TH of a description.
inline void set_parts(date_desc* d, int year, int month, int day, int hh = 0, int mn = 0, int ss = 0, int th = 0) {
  const int v[8] = {year / 100, year % 100, month, day, hh, mn, ss, th};
  for (int i = 0; i < 8; ++i) d->part[i] = int8_t(v[i]);
}

// A description of a stored value; `mask` is a compiled mask, or null.
inline date_desc stored_desc(uint8_t type, int hi, int lo, uint8_t* val, uint16_t len, uint8_t* mask = nullptr,
                             uint8_t ordinal = 0) {
  date_desc d;
  d.type = type;
  d.hi = uint8_t(hi);
  d.lo = uint8_t(lo);
  d.val = val;
  d.len = len;
  d.msk = mask;
  if (mask != nullptr) {
    int n = kDateMaskLen;
    while (n > 0 && mask[n - 1] == ' ') --n;
    d.msk_len = uint16_t(n);
  }
  d.ordinal = ordinal;
  return d;
}

inline std::string parts_str(const date_desc& d) {
  std::string s;
  for (int8_t p : d.part) s += std::to_string(int(p)) + " ";
  return s;
}

// A mask field and the description compiled from it.
struct MaskedDate {
  uint8_t mask[kDateMaskLen];
  uint8_t text[80];
  date_desc d;
  int result = 0;

  // Compiles `m` (stored form) for the range and storage type given.
  MaskedDate(const char* m, int hi, int lo, int type, bool ampm = true) {
    put_text(mask, kDateMaskLen, m);
    std::memset(text, ' ', sizeof text);
    d.msk = mask;
    d.msk_len = kDateMaskLen;
    d.hi = uint8_t(hi);
    d.lo = uint8_t(lo);
    d.type = uint8_t(type);
    d.h24 = ampm ? 1 : 0;
    result = cv_cmpl_date_msk(&d);
    d.val = text;
    d.len = uint16_t(result > 0 && result <= int(sizeof text) ? result : 0);
  }
  std::string compiled() const { return std::string(reinterpret_cast<const char*>(mask), d.msk_len); }
  std::string shown() const { return std::string(reinterpret_cast<const char*>(text), d.len); }
  void set_text(const std::string& s) {
    std::memset(text, ' ', sizeof text);
    std::memcpy(text, s.data(), s.size());
  }
};
