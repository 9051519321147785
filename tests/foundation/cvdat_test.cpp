// Stored date forms, day numbers, date arithmetic and the century pivot.
#include <cctype>
#include <chrono>
#include <vector>

#include "cv_elem_fixture.h"
#include "date_support.h"
#include "foundation/internal/cnv.h"
#include "foundation/internal/cv.h"
#include "foundation/foundation_testseam.h"
#include "foundation/internal/os.h"
#include "foundation/pacdec.h"

namespace {

using namespace std::chrono;

// This is 370 more than the day word a binary date stores for the same day, 719159. The two scales
// must not be mixed.
constexpr int32_t kDayOf1970 = 719529;  // day number of 1 January 1970

struct CivilDay {
  int16_t y;
  int8_t m, d;
  // ISO numbering, 1 for Monday to 7 for Sunday, the same as cv_day_of_week answers.
  int8_t iso_weekday;
  int32_t unix_day;  // days since 1 January 1970
};

// Every day from 1601 to 2400, from std::chrono (computed once).
const std::vector<CivilDay>& all_days() {
  // Built at the first call and then shared, since each stored form of the round-trip test walks
  // the whole list again.
  static const std::vector<CivilDay> list = [] {
    std::vector<CivilDay> v;
    const sys_days first = year{1601} / January / 1, last = year{2400} / December / 31;
    for (sys_days t = first; t <= last; t += days{1}) {
      year_month_day ymd{t};
      v.push_back({int16_t(int(ymd.year())), int8_t(unsigned(ymd.month())), int8_t(unsigned(ymd.day())),
                   int8_t(weekday{t}.iso_encoding()), int32_t(t.time_since_epoch().count())});
    }
    return v;
  }();
  return list;
}

template <class Fn>
void each_day(Fn fn) {
  // The callback gets the day since 1970 before the weekday, while the struct holds them the other
  // way round.
  for (const CivilDay& c : all_days()) fn(c.y, c.m, c.d, c.unix_day, c.iso_weekday);
}

class DateForms : public DateTest {};

TEST_F(DateForms, DayNumbersAgreeWithTheCivilCalendarFrom1601To2400) {
  // Counts the failing days but reports only the first few, so that one broken rule does not print
  // hundreds of thousands of messages.
  int bad = 0;
  each_day([&](int y, int m, int dd, int32_t unix_day, int iso_wd) {
    int32_t dn = cv_day_number(y, m, dd);
    date_desc d;
    d.hi = 8;
    d.lo = 5;
    set_parts(&d, y, m, dd);
    int32_t cy;
    int cm, cd;
    cv_civil_date(dn, &cy, &cm, &cd);
    // The list is in date order, so this is worked out once per year. Day 0 of January is the last
    // day of the year before, which makes 1 January day 1 of the year.
    static int32_t jan0 = 0, jan0_year = 0;  // unix day of 0 January of the year
    if (jan0_year != y) {
      jan0 = int32_t(sys_days{year{y} / January / 0}.time_since_epoch().count());
      jan0_year = y;
    }
    int doy = int(unix_day - jan0);
    // A second argument of 1 asks cv_get_days for the ordinal form, century, year and day of the
    // year in one number: 12 December 2026 is 20 * 100000 + 26 * 1000 + 346 = 2026346.
    if (dn != unix_day + kDayOf1970 || cv_get_days(&d, 0) != dn || cy != y || cm != m || cd != dd ||
        cv_day_of_week(dn) != iso_wd || get_julian(&d) != doy ||
        cv_get_days(&d, 1) != (y / 100) * 100000 + (y % 100) * 1000 + doy)
      if (++bad < 5) ADD_FAILURE() << y << "-" << m << "-" << dd << " day " << dn;
  });
  EXPECT_EQ(bad, 0);
}

// One stored form: its description for a date, and whether it keeps the
// time of day.
struct Form {
  const char* name;
  uint8_t type;
  uint8_t hi, lo;
  // Length of the stored value in bytes. A packed number of n bytes has room for 2n - 1 digits, so
  // 5 bytes take the 8 digits of a date and 9 bytes the 16 digits of a full stamp.
  uint16_t len;
  const char* mask;  // compiled storage mask, for packed and text forms
  uint8_t ordinal;
};

// A lo of 5 ends the form at the day, a lo of 1 carries it down to the hundredths. The name
// becomes part of the test's name, so it has to be unique in this table.
const Form kForms[] = {
    {"binary calendar date", kElemDateBg, 8, 5, 4, "", 0},
    {"binary calendar stamp", kElemDateBg, 8, 1, 8, "", 0},
    {"binary ordinal date", kElemDateBj, 8, 5, 4, "", 1},
    {"binary ordinal stamp", kElemDateBj, 8, 1, 8, "", 1},
    {"packed calendar date", kElemDatePg, 8, 5, 5, "~8Z~7Z~6Z~5Z", 0},
    {"packed calendar stamp", kElemDatePg, 8, 1, 9, "~8Z~7Z~6Z~5Z~4Z~3Z~2Z~1Z", 0},
    {"packed ordinal date", kElemDatePj, 8, 5, 5, "~8Z~7Z~JZ", 1},
    {"packed ordinal date with month", kElemDatePj, 8, 5, 5, "~8Z~7Z~6Z~JZ", 1},
    {"universal", kElemDateUni, 8, 1, 16, "", 0},
    {"text calendar", kElemDateAg, 8, 1, 22, "~8Z~7Z-~6Z-~5Z ~4Z:~3Z:~2Z.~1Z", 0},
    {"text ordinal", kElemDateAj, 8, 5, 7, "~8Z~7Z~JZ", 1},
    {"text with names", kElemDateAg, 8, 5, 34, "~dC ~5B~SL ~mU ~8Z~7Z", 0},
};

class EveryDay : public DateTest, public ::testing::WithParamInterface<Form> {};

TEST_P(EveryDay, RoundTripsFrom1601To2400) {
  {
    const Form& f = GetParam();
    uint8_t mask[kDateMaskLen];
    put_text(mask, kDateMaskLen, f.mask);
    uint8_t value[40];
    int bad = 0, n = 0;
    each_day([&](int y, int m, int dd, int32_t unix_day, int) {
      ++n;
      date_desc d = stored_desc(f.type, f.hi, f.lo, value, f.len, mask, f.ordinal);
      // A time of day that moves with the date.
      int t = int(unix_day % 8640000 + 8640000) % 8640000 * 97 % 8640000;
      // Splits hundredths of a second into hour, minute, second and hundredth. The day before
      // 1970, -1, becomes 8639999 by the added 8640000, and times 97 that is 8639903 within the
      // day, or 23:59:59.03. The product stays below 2^31, so it fits an int.
      set_parts(&d, y, m, dd, t / 360000, t / 6000 % 60, t / 100 % 60, t % 100);
      // A form that ends at the day reads back with a time of zero, so the time is cleared in the
      // source as well before all eight parts are compared.
      if (f.lo > 4)
        for (int p = PART_HH; p >= PART_TH; --p) dpart(&d, p) = 0;
      date_desc back = d;
      // Both descriptions point at the same value. The copy's parts are spoiled first, so a part
      // that the reader fails to set can't pass as a good one.
      std::memset(back.part, 0x55, 8);
      if (!cv_ston_date(&d) || !cv_ntos_date(&back) || std::memcmp(back.part, d.part, 8) != 0) {
        if (++bad < 4) ADD_FAILURE() << y << "-" << m << "-" << dd << ": " << parts_str(back);
      }
      // A round trip would also succeed if writer and reader shared the same wrong offset. For the
      // binary calendar forms the stored word is therefore checked against the calendar itself.
      if (f.type == kElemDateBg && get_le32s(value) != unix_day + kBinDayEpoch && ++bad < 4)
        ADD_FAILURE() << "day word of " << y << "-" << m << "-" << dd;
    });
    EXPECT_EQ(bad, 0);
    // Two full cycles of 400 Gregorian years, 2 * 146097 days. It proves that the walk left no day
    // out.
    EXPECT_EQ(n, 292194);
  }
}

INSTANTIATE_TEST_SUITE_P(DateForms, EveryDay, ::testing::ValuesIn(kForms),
                         [](const ::testing::TestParamInfo<Form>& info) {
                           std::string n;
                           // The test framework takes only letters, digits and underscores in a
                           // parameter's name, so "packed ordinal date" becomes
                           // packed_ordinal_date.
                           for (const char* p = info.param.name; *p; ++p) n += std::isalnum(uint8_t(*p)) ? *p : '_';
                           return n;
                         });

TEST_F(DateForms, BinaryDayWordIsTheDayOfTheTimeValue) {
  date_desc d;
  uint8_t v[8];
  d = stored_desc(kElemDateBg, 8, 5, v, 4);
  set_parts(&d, 1970, 1, 1);
  ASSERT_EQ(cv_ston_date(&d), 1);
  EXPECT_EQ(get_le32s(v), 719159);
  // cv_get_days answers in day numbers, 370 above the stored word, which gives 719529, the
  // constant kDayOf1970.
  EXPECT_EQ(cv_get_days(&d, 0), 719159 + 370);
  set_parts(&d, 2026, 12, 12);
  EXPECT_EQ(cv_day_of_week(cv_get_days(&d, 0)), 6);  // a Saturday

  // A time value (day word, hundredths) reads as a calendar date directly.
  uint8_t tv[8];
  put_le32(tv, uint32_t(719159 + 20799));  // 12 December 2026
  // 14 * 360000 + 30 * 6000 + 50 = 5220050 hundredths since midnight.
  put_le32(tv + 4, 5220050);               // 14:30:00.50
  date_desc g;
  ASSERT_EQ(GREG_BIN_TO_STD(&g, tv), 1);
  EXPECT_EQ(parts_str(g), "20 26 12 12 14 30 0 50 ");
}

// The pivot's "today" is the session clock's date, so a fake time moves it.
TEST_F(DateForms, TodayFollowsTheSessionClock) {
  ASSERT_EQ(os_set_fake_time("2031070412000000"), 1);
  // Called without a date, the reset lets today come from the session clock again. It is repeated
  // after the fake time is dropped, so that 2031 does not stay behind as today.
  cvdat_reset_for_tests();
  int8_t today[4];
  cv_today(today);
  EXPECT_EQ(today[0], 20);
  EXPECT_EQ(today[1], 31);
  EXPECT_EQ(today[2], 7);
  EXPECT_EQ(today[3], 4);
  os_set_fake_time(nullptr);
  cvdat_reset_for_tests();
}

TEST_F(DateForms, NullAndZeroDatesInEveryForm) {
  uint8_t mask[kDateMaskLen];
  put_text(mask, kDateMaskLen, "~8Z~7Z~6Z~5Z");
  struct Case {
    uint8_t type;
    uint16_t len;
    const char* null_bytes;
    const char* zero_bytes;
  } cases[] = {
      {kElemDateBg, 4, nullptr, nullptr},
      {kElemDatePg, 5, nullptr, nullptr},
      {kElemDateUni, 16, "                ", "0000000000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.type));
    uint8_t v[16];
    date_desc d = stored_desc(c.type, 8, 5, v, c.len, mask);
    for (int8_t fill : {kPartNull, int8_t(0)}) {
      date_set_all(&d, fill);
      ASSERT_EQ(cv_ston_date(&d), 1);
      if (c.type == kElemDatePg) {
        uint8_t want[5];
        // The packed form has no blank state, so its null date is the number -1 and its zero date
        // the number 0. The binary day word uses the same two values.
        pd_cvp(want, 5, fill == kPartNull ? -1 : 0);
        EXPECT_EQ(std::memcmp(v, want, 5), 0);
      } else if (c.type == kElemDateBg) {
        EXPECT_EQ(get_le32s(v), fill == kPartNull ? -1 : 0);
      } else {
        // The universal form writes a null or zero date over all 16 characters, although the range
        // ends at the day; an ordinary date would have dashes in the last eight.
        EXPECT_EQ(std::memcmp(v, fill == kPartNull ? c.null_bytes : c.zero_bytes, c.len), 0);
      }
      // 33 is neither null nor zero, so the check below passes only if the reader sets the parts
      // itself.
      date_set_all(&d, 33);
      ASSERT_EQ(cv_ntos_date(&d), 1);
      EXPECT_TRUE(fill == kPartNull ? date_is_null(&d) : date_is_zero(&d));
    }
  }
}

TEST_F(DateForms, BinaryTimeOnlyIsOneWordOfHundredths) {
  uint8_t v[8] = {};
  date_desc d;
  // A range from 4 to 1 has no day, so the value is a single time word and not the day word of a
  // date. The last hundredth of the day is 24 * 360000 - 1 = 8639999.
  d = stored_desc(kElemDateBg, 4, 1, v, 4);
  set_parts(&d, 0, 0, 0, 23, 59, 59, 99);
  ASSERT_EQ(cv_ston_date(&d), 1);
  EXPECT_EQ(get_le32s(v), 8639999);
  date_set_all(&d, 7);
  ASSERT_EQ(cv_ntos_date(&d), 1);
  EXPECT_EQ(parts_str(d), "0 0 0 0 23 59 59 99 ");

  put_le32(v, 8640000);  // hour 24 does not read
  EXPECT_EQ(cv_ntos_date(&d), 0);

  // A date-only range in an 8-byte field writes a time word of 0, so what
  // the field held before (here blanks) never reads as a time.
  std::memset(v, ' ', 8);
  d = stored_desc(kElemDateBg, 8, 5, v, 8);
  set_parts(&d, 2026, 12, 12);
  ASSERT_EQ(cv_ston_date(&d), 1);
  EXPECT_EQ(get_le32s(v + 4), 0);
  ASSERT_EQ(cv_ntos_date(&d), 1);
  EXPECT_EQ(parts_str(d), "20 26 12 12 0 0 0 0 ");

  // The writer never goes past the stored length.
  d.hi = 8;
  d.lo = 1;
  // A range from 8 to 1 needs two words, the day and the time. With room for only one the writer
  // answers 0 instead of storing half a stamp.
  d.len = 4;
  EXPECT_EQ(cv_ston_date(&d), 0);
}

TEST_F(DateForms, OldDateMathDiffersOnlyInCenturyYears) {
  date_desc d;
  d.hi = 8;
  d.lo = 5;
  struct Day {
    int y, m, dd;
    // Years such as 1800, 1900 and 2100, which divide by 100 but not by 400, come out one day
    // lower by the old routine. 2000 and 2400 are leap years in both.
    int diff;  // old - new
  } days[] = {{1900, 1, 1, -1}, {1900, 12, 31, -1}, {1800, 6, 1, -1},  {2100, 3, 1, -1},
              {2000, 3, 1, 0},  {2000, 1, 1, 0},    {1999, 12, 31, 0}, {2400, 2, 29, 0}};
  for (const Day& x : days) {
    set_parts(&d, x.y, x.m, x.dd);
    cvdat_reset_for_tests(kToday);
    int32_t fresh = cv_get_days(&d, 0);
    setenv("KIVO_OLD_DATE_MATH", "1", 1);
    // The reset has to follow each change of the variable for the other routine to be used.
    cvdat_reset_for_tests(kToday);
    EXPECT_EQ(cv_get_days(&d, 0) - fresh, x.diff) << x.y << "-" << x.m << "-" << x.dd;
    unsetenv("KIVO_OLD_DATE_MATH");
  }
  // Every day of 2001 to 2099 agrees.
  setenv("KIVO_OLD_DATE_MATH", "1", 1);
  cvdat_reset_for_tests(kToday);
  int bad = 0;
  // Goes from day number to civil date and back through cv_get_days, now with the old routine;
  // each day must give its own number again.
  for (int32_t dn = cv_day_number(2001, 1, 1); dn <= cv_day_number(2099, 12, 31); ++dn) {
    int32_t y;
    int m, dd;
    cv_civil_date(dn, &y, &m, &dd);
    set_parts(&d, y, m, dd);
    if (cv_get_days(&d, 0) != dn) ++bad;
  }
  EXPECT_EQ(bad, 0);

  // The old writer and the old reader agree with each other inside a
  // century year.
  uint8_t v[4];
  d.type = kElemDateBg;
  d.len = 4;
  d.val = v;
  // The day after the February that the two routines count differently. A reader and a writer that
  // used different ones would end up a day apart here.
  set_parts(&d, 1900, 3, 1);
  ASSERT_EQ(cv_ston_date(&d), 1);
  date_set_all(&d, 0);
  ASSERT_EQ(cv_ntos_date(&d), 1);
  EXPECT_EQ(parts_str(d), "19 0 3 1 0 0 0 0 ");
}

TEST_F(DateForms, BinaryOrdinalDateReadsBackWhatIsWritten) {
  // The ordinal word is CCYYDDD (YYDDD, DDD by the range) less 370.
  struct Case {
    uint8_t hi;
    int y, m, dd;
    int32_t word;
  } cases[] = {
      {8, 2026, 12, 12, 2026346 - 370},
      {8, 2024, 12, 31, 2024366 - 370},
      {7, 2026, 3, 1, 26060 - 370},
      {7, 2000, 1, 5, 5 - 370},
  };
  for (const Case& c : cases) {
    uint8_t v[4];
    date_desc d;
    d = stored_desc(kElemDateBj, c.hi, 5, v, 4, nullptr, 1);
    set_parts(&d, c.y, c.m, c.dd);
    // A range from 7 leaves the century out of the stored word, so it reads back as 0. The source
    // has to lose its century too, or the two could not be equal.
    if (c.hi == 7) dpart(&d, PART_CC) = 0;
    ASSERT_EQ(cv_ston_date(&d), 1);
    EXPECT_EQ(get_le32s(v), c.word);
    date_desc back = d;
    date_set_all(&back, 9);
    ASSERT_EQ(cv_ntos_date(&back), 1);
    EXPECT_EQ(parts_str(back), parts_str(d));
  }
}

// A date of century 0 counts its year from 2000 in the calendar forms
// (it has no day number of its own) and keeps century 0 in the ordinal
// form, under either day-number routine; never a year of the 1900s.
TEST_F(DateForms, BinaryDatesOfCenturyZero) {
  struct Case {
    uint8_t type, ordinal;
    int yy, m, dd;
    const char* back;
  } cases[] = {
      {kElemDateBg, 0, 1, 1, 1, "20 1 1 1 0 0 0 0 "},   {kElemDateBg, 0, 1, 12, 31, "20 1 12 31 0 0 0 0 "},
      {kElemDateBg, 0, 0, 2, 29, "20 0 2 29 0 0 0 0 "}, {kElemDateBg, 0, 99, 3, 1, "20 99 3 1 0 0 0 0 "},
      {kElemDateBj, 1, 1, 1, 1, "0 1 1 1 0 0 0 0 "},    {kElemDateBj, 1, 0, 12, 31, "0 0 12 31 0 0 0 0 "},
  };
  for (bool old_math : {false, true}) {
    if (old_math) setenv("KIVO_OLD_DATE_MATH", "1", 1);
    cvdat_reset_for_tests(kToday);
    for (const Case& c : cases) {
      uint8_t v[4];
      date_desc d = stored_desc(c.type, 8, 5, v, 4, nullptr, c.ordinal);
      // A year below 100 passed here sets century 0. Year 0 with 29 February works in the calendar
      // form because it is counted as 2000, a leap year.
      set_parts(&d, c.yy, c.m, c.dd);  // century 0
      ASSERT_EQ(cv_ston_date(&d), 1);
      date_desc back = d;
      date_set_all(&back, 9);
      ASSERT_EQ(cv_ntos_date(&back), 1) << c.yy;
      EXPECT_EQ(parts_str(back), c.back) << (old_math ? "old " : "new ") << c.yy << "-" << c.m << "-" << c.dd;
    }
    unsetenv("KIVO_OLD_DATE_MATH");
  }
}

TEST_F(DateForms, PackedReaderRefusesWhatIsNoDate) {
  uint8_t mask[kDateMaskLen];
  put_text(mask, kDateMaskLen, "~8Z~7Z~6Z~5Z");
  struct Case {
    int32_t value;
    int ok;
  } cases[] = {
      {20261212, 1}, {20260229, 0}, {20240229, 1}, {20261301, 0}, {20260431, 0}, {20260400, 0}, {-20261212, 0},
  };
  for (const Case& c : cases) {
    uint8_t v[5];
    pd_cvp(v, 5, c.value);
    date_desc d = stored_desc(kElemDatePg, 8, 5, v, 5, mask);
    EXPECT_EQ(cv_ntos_date(&d), c.ok) << c.value;
  }
}

// A stored date through its 16-character universal form and back, as the
// screen's date items and the scan's start values use it: a text that is
// no date, or a date the stored form cannot hold, leaves the value as it
// was; a value that is no date gives no text and leaves the text alone.
TEST_F(DateForms, StoredDateThroughItsUniversalForm) {
  uint8_t mask[kDateMaskLen];
  put_text(mask, kDateMaskLen, "~8Z~7Z~6Z~5Z");
  uint8_t v[5];
  // Each call gets a fresh description over the same five bytes, so nothing that one conversion
  // leaves in its description reaches the next.
  auto desc = [&] { return stored_desc(kElemDatePg, 8, 5, v, 5, mask); };
  auto packed = [](int32_t n) {
    std::vector<uint8_t> p(5);
    pd_cvp(p.data(), 5, n);
    return p;
  };
  pd_cvp(v, 5, 20261215);
  uint8_t text[16];
  std::memset(text, '#', sizeof text);
  date_desc d = desc();
  ASSERT_EQ(cv_date_to_universal(&d, text), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text), 16), "20261215--------");
  struct Case {
    const char* text;
    int ok;
    // The cases depend on their order, for they share one value: the two refused texts must leave
    // the 19990228 stored by the first. In the last case the time 13:45 is dropped, since the
    // packed field ends at the day.
    int32_t after;
  } cases[] = {
      {"19990228--------", 1, 19990228},
      {"20260231--------", 0, 19990228},
      {"2026--12--------", 0, 19990228},
      {"2000022913450000", 1, 20000229},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    date_desc w = desc();
    EXPECT_EQ(cv_date_from_universal(&w, reinterpret_cast<const uint8_t*>(c.text)), c.ok);
    EXPECT_EQ(std::vector<uint8_t>(v, v + 5), packed(c.after));
  }
  // Month 13 makes the value itself unreadable, and the text buffer must keep its filler to the
  // last byte.
  pd_cvp(v, 5, 20261301);
  std::memset(text, '#', sizeof text);
  date_desc bad = desc();
  EXPECT_EQ(cv_date_to_universal(&bad, text), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text), 16), std::string(16, '#'));
}

TEST_F(DateForms, UniversalTextReading) {
  struct Case {
    const char* text;
    // 0 means that the text was not exact, yet the parts still hold the nearest date: a missing
    // day or month becomes 1, 31 February becomes the 28th, and 25:61:70 becomes 23:59:59. Only
    // the exact result may be taken as a date that was really given.
    int result;
    // Letters or dashes in the time positions end the range at the day, so the reader changes hi
    // and lo. A hole in the middle, as in 2026--12, does not shorten it.
    int hi, lo;  // range after reading (the given range 8..1 when inexact)
    const char* parts;
  } cases[] = {
      {"2026121214300000", 1, 8, 1, "20 26 12 12 14 30 0 0 "},
      {"202612", 0, 8, 1, "20 26 12 1 0 0 0 0 "},
      {"20260231--------", 0, 8, 5, "20 26 2 28 0 0 0 0 "},
      {"20261212hhmmssth", 1, 8, 5, "20 26 12 12 0 0 0 0 "},
      {"2026--12--------", 0, 8, 1, "20 26 1 12 0 0 0 0 "},
      {"                ", 1, 8, 1, "-1 -1 -1 -1 -1 -1 -1 -1 "},
      {"0000000000000000", 1, 8, 1, "0 0 0 0 0 0 0 0 "},
      {"2026121225617000", 0, 8, 1, "20 26 12 12 23 59 59 0 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint8_t v[16];
    std::memset(v, ' ', 16);
    std::memcpy(v, c.text, std::strlen(c.text));
    date_desc d;
    UNIVERSAL_DATE(&d, v, 16);
    // The range is set on each round after the description is made, because the reader may have
    // narrowed it.
    d.hi = 8;
    d.lo = 1;
    EXPECT_EQ(cv_ntos_date(&d), c.result);
    EXPECT_EQ(d.hi, c.hi);
    EXPECT_EQ(d.lo, c.lo);
    EXPECT_EQ(parts_str(d), c.parts);
  }
}

TEST_F(DateForms, UniversalWriterMarksPartsOutsideTheRange) {
  uint8_t v[16];
  date_desc d;
  UNIVERSAL_DATE(&d, v, 16);
  d.hi = 8;
  d.lo = 5;
  set_parts(&d, 2026, 12, 12, 14, 30);
  ASSERT_EQ(cv_ston_date(&d), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(v), 16), "20261212--------");
  // A short field takes what fits.
  std::memset(v, 'x', 16);
  // Seven characters hold year and month and half a day. The day is not cut in two: a blank takes
  // the seventh place, and the bytes behind the length stay as they were.
  d.len = 7;
  ASSERT_EQ(cv_ston_date(&d), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(v), 16), "202612 xxxxxxxxx");
}

TEST_F(DateForms, PivotGivesTwoDigitYearsTheirCentury) {
  setenv("KIVO_PIVOT_YEAR", "1950", 1);  // taken modulo 100
  cvdat_reset_for_tests(kToday);
  struct Case {
    int yy;
    int cc;
  } cases[] = {{60, 19}, {10, 20}, {50, 19}, {49, 20}, {26, 20}};
  for (const Case& c : cases) {
    date_desc d;
    // Starting at 7 leaves the century out of the range, which is what makes the description a
    // candidate for the pivot. The pivot 50 itself belongs to the earlier century: 50 gives 19, 49
    // gives 20.
    d.hi = 7;
    d.lo = 5;
    set_parts(&d, c.yy, 1, 1);
    EXPECT_EQ(cv_date_pivot(0, &d, nullptr), 1);
    EXPECT_EQ(dpart(&d, PART_CC), c.cc) << c.yy;
  }
  // Only a description without its century gets one; of two, either.
  date_desc full, two;
  full.hi = 8;
  set_parts(&full, 1860, 1, 1);
  two.hi = 7;
  set_parts(&two, 60, 1, 1);
  EXPECT_EQ(cv_date_pivot(0, &full, nullptr), 0);
  EXPECT_EQ(cv_date_pivot(0, &full, &two), 1);
  EXPECT_EQ(dpart(&full, PART_CC), 18);
  EXPECT_EQ(dpart(&two, PART_CC), 19);
  // A null year has nothing to place, so no century is given and the answer is 0.
  dpart(&two, PART_YY) = kPartNull;
  EXPECT_EQ(cv_date_pivot(0, &two, nullptr), 0);

  // A later day ahead of the pivot moves small years into the next century.
  const int8_t later[4] = {20, 70, 1, 1};
  cvdat_reset_for_tests(later);
  // With today in 2070 and the pivot at 50, the years 50 to 99 belong to 20 and smaller ones to
  // 21, so 10 means 2110.
  set_parts(&two, 10, 1, 1);
  EXPECT_EQ(cv_date_pivot(0, &two, nullptr), 1);
  EXPECT_EQ(dpart(&two, PART_CC), 21);

  unsetenv("KIVO_PIVOT_YEAR");
  cvdat_reset_for_tests(kToday);
  // Without the variable there is no pivot at all. The year is 10 here and no longer null, so the
  // 0 comes from the setting alone.
  EXPECT_EQ(cv_date_pivot(0, &two, nullptr), 0);
}

TEST_F(DateForms, BadStorageTypeIsAnInternalFault) {
  date_desc d;
  d.type = 5;
  EXPECT_EQ(cv_ntos_date(&d), 0);
  // ut_dbg holds the latest message, so it is compared after each call, before the next one
  // replaces it.
  EXPECT_STREQ(ut_dbg, "cv_ntos_date() - bad storage type");
  EXPECT_EQ(cv_ston_date(&d), 0);
  EXPECT_STREQ(ut_dbg, "cv_ston_date() - bad storage type");
}

TEST_F(DateForms, PackedWriterRefusesAPartOfThreeDigits) {
  uint8_t mask[kDateMaskLen], v[5];
  put_text(mask, kDateMaskLen, "~8Z~7Z~6Z~5Z");
  date_desc d = stored_desc(kElemDatePg, 8, 5, v, 5, mask);
  set_parts(&d, 2026, 12, 12);
  // Two digits of the packed number belong to the day. A part of 100 would spill into its
  // neighbours, so the writer stops with a fault instead of storing another date.
  dpart(&d, PART_DD) = 100;
  EXPECT_EQ(cv_ston_date(&d), 0);
  EXPECT_STREQ(ut_dbg, "add_digits() - bad number of digits");
}

}  // namespace

// ---------------------------------------------------------------------------
// Date conversion blocks

namespace {

// A date element: 8-byte binary stamp, or another type, with the masks given.
cv_elem date_elem(uint8_t type, uint16_t len, uint8_t hi, uint8_t lo, const char* st, const char* ds) {
  cv_elem e = test_elem(type, len);
  // test_elem marks its masks as given; these are written as a user would, such as 06/05/8877, and
  // still have to be compiled.
  e.mask_as_given = 0;
  std::memset(e.ap, 0, sizeof e.ap);
  e.hi = hi;
  e.lo = lo;
  put_text(e.st_mask, 60, st);
  put_text(e.ds_mask, 60, ds);
  return e;
}

class DateCnv : public DateTest {
 protected:
  void SetUp() override {
    DateTest::SetUp();
    cv_reset_for_tests();
  }
  void TearDown() override {
    // Runs after each test of this class, so one that provokes a message on purpose has to empty
    // ut_dbg before it ends.
    EXPECT_STREQ(ut_dbg, "");  // no internal fault on the way
    DateTest::TearDown();
  }
  // Compiles the element and points the block at `value` and `text`.
  void compile(const cv_elem& e) {
    ASSERT_EQ(cv_cmpl(cnv, &e, nullptr), 1) << cv_status(cnv);
    put_le32(cnv + cnv_off::int_addr, cv_addr_put(value));
    cnv[cnv_off::int_addr_ind] = 0;
    // Filled past the external length too, so a conversion that writes beyond its width shows up
    // in the bytes behind it.
    std::memset(text, '#', sizeof text);
    put_le32(cnv + cnv_off::ext_buf, cv_addr_put(text));
  }
  std::string shown() const {
    return std::string(reinterpret_cast<const char*>(text), get_le16(cnv + cnv_off::ext_len));
  }
  void type_text(const std::string& s) {
    size_t n = get_le16(cnv + cnv_off::ext_len);
    // The display is blanked first and longer input is cut at the external length. An empty string
    // thus stands for a cleared field.
    std::memset(text, ' ', n);
    std::memcpy(text, s.data(), s.size() < n ? s.size() : n);
  }
  uint8_t cnv[kCnvSize];
  uint8_t value[16] = {};
  uint8_t text[64];
};

TEST_F(DateCnv, BinaryStampShownAndReadThroughItsMask) {
  cv_elem e = date_elem(kElemDateBg, 8, 8, 1, "", "~MC 55~SL, 8877 44:03:02.01 ~AL");
  e.item_flag = 1;
  compile(e);
  // Counted on the shown text: 14 characters for "Dec 12th, 2026", a blank, 11 for the time with
  // its padded hour, and 3 for the blank and am or pm.
  EXPECT_EQ(get_le32(cnv + cnv_off::width), 29u);
  put_le32(value, uint32_t(719159 + 20799));  // 12 December 2026
  put_le32(value + 4, 5220050);               // 14:30:00.50
  ASSERT_EQ(cv_itoe(cnv), 1);
  EXPECT_EQ(cv_status(cnv), kCvOk);
  EXPECT_EQ(shown(), "Dec 12th, 2026  2:30:00.50 pm");

  type_text("Jan  1st, 2027 12:05:00.00 am");
  ASSERT_EQ(cv_etoi(cnv), 1);
  // From 12 December to 1 January are 20 days. 12:05 am is five minutes after midnight, so the
  // time word is 5 * 6000 and not the hour 12.
  EXPECT_EQ(get_le32s(value), 719159 + 20799 + 20);
  EXPECT_EQ(get_le32s(value + 4), 5 * 6000);

  // A text that is no date leaves the value alone.
  type_text("Feb 30th, 2027 12:05:00.00 am");
  EXPECT_EQ(cv_etoi(cnv), 0);
  EXPECT_EQ(cv_status(cnv), kCvBadDate);
  EXPECT_EQ(get_le32s(value), 719159 + 20799 + 20);

  // The null value shows its pictures in an editable item.
  cnv[cnv_off::addr_mode] = kCnvNull;
  put_le32(cnv + cnv_off::null_addr, cv_addr_put(value + 8));
  ASSERT_EQ(cv_itoe(cnv), 1);
  EXPECT_EQ(shown(), "Mmm DD  , CCYY hh:mm:ss.th am");
  // Back to the value's own address before typing, since the null mode above took its value from
  // the second half of the buffer. Blank input then stores the null date, a day word of -1.
  cnv[cnv_off::addr_mode] = kCnvViaAddr;
  type_text("");
  ASSERT_EQ(cv_etoi(cnv), 1);
  EXPECT_EQ(get_le32s(value), -1);
}

TEST_F(DateCnv, UnreadableValuesShowQuestionMarks) {
  cv_elem e = date_elem(kElemDateBg, 8, 8, 1, "", "06/05/8877 04:03");
  e.item_flag = 1;
  compile(e);
  put_le32(value, uint32_t(719159));
  put_le32(value + 4, 8640000);  // hour 24
  ASSERT_EQ(cv_itoe(cnv), 1);
  EXPECT_EQ(shown(), "?\?/?\?/?\?\?? ?\?:??");
  // Without an address: "?" over the width only.
  cnv[cnv_off::addr_mode] = kCnvUnknown;
  EXPECT_EQ(cv_itoe(cnv), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text), 17), "????????????????#");
}

TEST_F(DateCnv, EveryStorageTypeConvertsThroughTheDisplay) {
  struct Case {
    uint8_t type;
    uint16_t len;
    const char* st;
  } cases[] = {
      {kElemDateBg, 4, ""},        {kElemDateBj, 4, "0807005"},     {kElemDatePg, 5, "08070605"},
      {kElemDatePj, 5, "0807005"}, {kElemDateAg, 10, "0807/06/05"}, {kElemDateAj, 7, "0807005"},
      {kElemDateUni, 16, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.type));
    compile(date_elem(c.type, c.len, 8, 5, c.st, "05.06.0807"));
    std::memset(value, 0, sizeof value);
    type_text("29.02.2024");
    ASSERT_EQ(cv_etoi(cnv), 1);
    // Value and text are both cleared on the way, so the date shown at the end can only come from
    // what cv_etoi stored. 29 February also makes the ordinal forms count through a leap year, as
    // day 60.
    std::memset(text, ' ', sizeof text);
    ASSERT_EQ(cv_itoe(cnv), 1);
    EXPECT_EQ(shown(), "29.02.2024");
  }
}

TEST_F(DateCnv, MasksThatDoNotCompileFailTheBlock) {
  uint8_t cnv2[kCnvSize];
  cv_elem e = date_elem(kElemDateAg, 10, 8, 5, "", "~Q");
  EXPECT_EQ(cv_cmpl(cnv2, &e, nullptr), 0);
  EXPECT_EQ(cv_status(cnv2), kCvBadDateMask);
  EXPECT_STREQ(ut_dbg, "cv_cmpl_date_msk() - bad mask token");
  // A storage mask narrower than the element's range is reported, and the
  // block still compiles.
  e = date_elem(kElemDateBg, 8, 8, 1, "06/05/8877", "06/05/8877");
  EXPECT_EQ(cv_cmpl(cnv2, &e, nullptr), 1);
  EXPECT_STREQ(ut_dbg, "set_cnv_dat() - mask and hi/lo out of sync");
  // Without this TearDown would fail the test, for the messages above are expected ones.
  ut_dbg[0] = '\0';
  // Without masks the session's default mask serves both.
  e = date_elem(kElemDateAg, 10, 8, 5, "", "");
  ASSERT_EQ(cv_cmpl(cnv2, &e, nullptr), 1);
  EXPECT_EQ(get_le32(cnv2 + cnv_off::width), 10u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(cnv2 + cnv_off::dat_ds_mask), cnv2[cnv_off::dat_ds_len]),
            "~8Z~7Z-~6Z-~5Z");
}

}  // namespace

namespace {

// Readers given arbitrary bytes answer 1 or 0 and, on 1, leave parts that
// are null, zero or a valid calendar date; they never read or write outside
// the value (the sanitizers watch).
TEST_F(DateForms, ReadersOfArbitraryBytesKeepTheirBounds) {
  // A fixed seed makes each run use the same bytes, so a failure can be repeated.
  uint32_t seed = 12345;
  auto rnd = [&] {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after a short cycle, so they are dropped.
    return seed >> 8;
  };
  const char alphabet[] = "0123456789 -/.:?~JANFEBDECamp";
  struct Reader {
    uint8_t type, hi, lo, ordinal;
    uint16_t len;
    const char* mask;
  } readers[] = {
      {kElemDateBg, 8, 1, 0, 8, ""},
      {kElemDateBj, 8, 5, 1, 4, ""},
      {kElemDateBg, 4, 1, 0, 4, ""},
      {kElemDatePg, 8, 5, 0, 5, "~8Z~7Z~6Z~5Z"},
      {kElemDatePj, 8, 5, 1, 5, "~8Z~7Z~JZ"},
      {kElemDateUni, 8, 1, 0, 16, ""},
      {kElemDateAg, 8, 1, 0, 22, "~8Z~7Z-~6Z-~5Z ~4Z:~3Z:~2Z.~1Z"},
      {kElemDateAg, 8, 3, 0, 24, "~MC ~5B~SL, ~8Z~7Z ~4B:~3Z ~AL"},
      {kElemDateAj, 8, 5, 1, 7, "~8Z~7Z~JZ"},
  };
  for (const Reader& r : readers) {
    SCOPED_TRACE(r.mask);
    uint8_t mask[kDateMaskLen];
    put_text(mask, kDateMaskLen, r.mask);
    for (int i = 0; i < 4000; ++i) {
      std::vector<uint8_t> v(r.len);  // exactly the value: ASan sees any overrun
      bool text = r.type == kElemDateAg || r.type == kElemDateAj || r.type == kElemDateUni;
      // Text forms draw from characters that occur in dates, which gets many values past the first
      // checks of the reader; the others take raw bytes. The 1 taken off keeps the string's
      // closing zero byte out.
      for (auto& b : v) b = text ? uint8_t(alphabet[rnd() % (sizeof alphabet - 1)]) : uint8_t(rnd());
      date_desc d = stored_desc(r.type, r.hi, r.lo, v.data(), r.len, mask, r.ordinal);
      // A mask with an am or pm token reads its hours on the 12-hour clock.
      d.h24 = std::strstr(r.mask, "~A") ? 0 : 1;
      if (cv_ntos_date(&d) != 1 || date_is_null(&d) || date_is_zero(&d)) continue;
      // A range without the day, such as the time-only one from 4 to 1, holds no calendar date to
      // check. The range is tested after the read because the universal reader may narrow it.
      if (d.hi < 5 || d.lo > 5) continue;
      int cc = dpart(&d, PART_CC), yy = dpart(&d, PART_YY), mm = dpart(&d, PART_MM), dd = dpart(&d, PART_DD);
      ASSERT_TRUE(mm >= 1 && mm <= 12 && dd >= 1 && dd <= 31) << parts_str(d);
      int32_t y;
      int m2, d2;
      // A day number always turns back into a real date, so one that does not exist, such as 30
      // February, can't return with its own month and day.
      cv_civil_date(cv_day_number(cc * 100 + yy, mm, dd), &y, &m2, &d2);
      ASSERT_TRUE(m2 == mm && d2 == dd) << parts_str(d);  // the day exists
    }
  }
}

}  // namespace
