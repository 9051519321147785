// Date masks: compile, text dates written and read through a mask, and the
// translations between the display and the stored form of a mask.
#include <string>
#include <vector>

#include "date_support.h"
#include "foundation/internal/cv.h"
#include "foundation/foundation_testseam.h"

namespace {

// Adds nothing to DateTest; the type only gives these tests a suite name of their own.
class DateMask : public DateTest {};

// Cuts the blank padding from a mask field of kDateMaskLen characters so it can be compared with a
// plain string. The scan runs back from the end and needs no terminator; a field of blanks gives
// "", and blanks that end the mask itself are lost too.
std::string mask_text(const uint8_t* m) {
  int n = kDateMaskLen;
  while (n > 0 && m[n - 1] == ' ') --n;
  return std::string(reinterpret_cast<const char*>(m), size_t(n));
}

TEST_F(DateMask, CompileKeepsTheTokensOfTheRange) {
  // mask, hi, lo, type and ampm go in; the other columns are expected. Parts run from 8 (century)
  // through 7 year, 6 month, 5 day, 4 hour, 3 minute and 2 second down to 1. For alpha types the
  // result is the text's width: "~dU, ~mU ~5Z, ~8Z~7Z" gives 10+2+10+1+2+2+4 = 31, as names take
  // 10 places. For binary and packed types it is a storage size, 4 for a binary date.
  struct Case {
    const char* mask;
    int hi, lo, type;
    bool ampm;
    const char* compiled;
    int result, hi2, lo2, type2;
  } cases[] = {
      {"0807-06-05", 8, 5, kElemAlpha, false, "~8Z~7Z-~6Z-~5Z", 10, 8, 5, kElemDateAg},
      {"0807-06-05", 6, 5, kElemAlpha, false, "~6Z-~5Z", 5, 6, 5, kElemDateAg},
      {"06/05/8877 44:33:22.11 am", 8, 5, kElemAlpha, true, "~6Z/~5Z/~8B~7B", 10, 8, 5, kElemDateAg},
      {"06/05/8877 44:33:22.11 am", 8, 1, kElemAlpha, true, "~6Z/~5Z/~8B~7B ~4B:~3B:~2B.~1B am", 25, 8, 1, kElemDateAg},
      {"0807005", 8, 5, kElemAlpha, false, "~8Z~7Z~JZ", 7, 8, 5, kElemDateAj},
      {"06/8877", 8, 5, kElemDateAg, false, "~6Z/~8B~7B", 7, 8, 6, kElemDateAg},
      {"44:03 ~AL", 4, 3, kElemAlpha, false, "~4B:~3Z", 5, 4, 3, kElemDateAg},
      {"44:03 ~AL", 4, 3, kElemAlpha, true, "~4B:~3Z ~AL", 8, 4, 3, kElemDateAg},
      {"~MC 55~SL, 44:03 ~AL", 8, 1, kElemAlpha, true, "~MC ~5B~SL, ~4B:~3Z ~AL", 18, 6, 3, kElemDateAg},
      {"~dU, ~mU 05, 0807", 8, 5, kElemAlpha, false, "~dU, ~mU ~5Z, ~8Z~7Z", 31, 8, 5, kElemDateAg},
      {"~dU, ~mU 05, 0807", 6, 5, kElemAlpha, false, "~mU ~5Z", 13, 6, 5, kElemDateAg},
      {"0807-06-05 04:03:02.01", 8, 1, kElemBinary, false, "~8Z~7Z-~6Z-~5Z ~4Z:~3Z:~2Z.~1Z", 8, 8, 1, kElemDateBg},
      {"0807-06-05 04:03:02.01", 8, 5, kElemBinary, false, "~8Z~7Z-~6Z-~5Z", 4, 8, 5, kElemDateBg},
      {"0807-06-05 04:03:02.01", 4, 1, kElemBinary, false, "~4Z:~3Z:~2Z.~1Z", 4, 4, 1, kElemDateBg},
      {"0807005", 8, 5, kElemBinary, false, "~8Z~7Z~JZ", 4, 8, 5, kElemDateBj},
      {"0807005", 8, 5, kElemPacked, false, "~8Z~7Z~JZ", 5, 8, 5, kElemDatePj},
      {"08070605", 8, 5, kElemPacked, false, "~8Z~7Z~6Z~5Z", 5, 8, 5, kElemDatePg},
      {"0807060504030201", 8, 1, kElemDateUni, false, "~8Z~7Z~6Z~5Z~4Z~3Z~2Z~1Z", 16, 8, 1, kElemDateUni},
      // Literal digits stay a literal in the compiled form.
      {"\"11\"/06", 8, 6, kElemAlpha, false, "\"11/\"~6Z", 5, 6, 6, kElemDateAg},
      // Parts with a gap give no range.
      {"0805", 8, 5, kElemAlpha, false, "~8Z~5Z", 0, 0, 0, kElemDateAg},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mask) + " " + std::to_string(c.hi) + ".." + std::to_string(c.lo));
    MaskedDate m(c.mask, c.hi, c.lo, c.type, c.ampm);
    EXPECT_EQ(m.result, c.result);
    EXPECT_EQ(m.compiled(), c.compiled);
    EXPECT_EQ(mask_text(m.mask), c.compiled);
    // The range comes back narrowed to the parts the mask really holds: "06/8877" asked for 8..5
    // has no day and returns 8..6.
    EXPECT_EQ(m.d.hi, c.hi2);
    EXPECT_EQ(m.d.lo, c.lo2);
    EXPECT_EQ(m.d.type, c.type2);
    // The 24-hour flag goes off only if an "~A" token survives the compile. The bare "am" in
    // "44:33:22.11 am" stays a literal, so that mask keeps h24 at 1, as does "44:03 ~AL" compiled
    // with ampm false, which drops the token.
    EXPECT_EQ(m.d.h24, std::string(c.compiled).find("~A") == std::string::npos ? 1 : 0);
  }
}

// A refused mask gives the result 0. Only the bad token and the bad storage type leave a message
// in ut_dbg; the overlong and the blank mask leave it empty. The long one outgrows its field
// because each "05" becomes the three characters "~5Z".
TEST_F(DateMask, InvalidMasksAreRefused) {
  struct Case {
    const char* mask;
    int type;
    const char* fault;
  } cases[] = {
      {"06/~X/8877", kElemAlpha, "cv_cmpl_date_msk() - bad mask token"},
      {"06/05/8877", 2, "cv_cmpl_date_msk() - bad storage type"},
      // The compiled form would not fit the field.
      {"050505050505050505050505050505050505050505050505050505050505", kElemAlpha, ""},
      {"   ", kElemAlpha, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    // ut_dbg outlives a case, so without this the message of an earlier case would still stand
    // where the last two expect none.
    ut_dbg[0] = '\0';
    MaskedDate m(c.mask, 8, 1, c.type);
    EXPECT_EQ(m.result, 0);
    EXPECT_STREQ(ut_dbg, c.fault);
  }
}

// Values shown and read back: a spread of dates and times, with the hours
// that matter on a 12-hour clock and single-digit parts.
std::vector<std::vector<int>> sample_values() {
  // Each row is year, month, day, hour, minute, second and hundredths. All seven must be present,
  // as the round trip indexes them without a size check.
  return {
      {2026, 12, 12, 14, 30, 5, 7},   {2001, 1, 1, 0, 0, 0, 0},     {1999, 2, 28, 12, 0, 0, 0},
      {2024, 2, 29, 23, 59, 59, 99},  {2000, 3, 5, 9, 5, 9, 1},     {1601, 1, 1, 1, 1, 1, 1},
      {2400, 12, 31, 11, 59, 0, 0},   {2026, 9, 23, 12, 45, 0, 50}, {1900, 5, 13, 13, 0, 0, 0},
      {2011, 11, 11, 10, 10, 10, 10},
  };
}

// hi and lo must be exactly the range the mask compiles to; the round trip asserts this before it
// shows a value.
struct RoundTrip {
  const char* mask;
  int hi, lo;
};

const RoundTrip kMasks[] = {
    {"0807-06-05 04:03:02.01", 8, 1},
    {"06/05/8877", 8, 5},
    {"55.66.8877", 8, 5},
    {"~MC 55~SL, 8877", 8, 5},
    {"~dU, ~mU 05, 0807", 8, 5},
    {"0807005", 8, 5},
    {"555/8877", 8, 5},
    {"44:03 ~AL", 4, 3},
    {"~DC 05-~MU-77", 7, 5},
    {"04:03:02.01", 4, 1},
    {"~mL 05, 0807 44:03:02 ~AU", 8, 2},
    {"~MC 55~SL, 44:03 ~AL", 6, 3},
    {"005~SU \"day of\" 0807", 8, 5},
};

TEST_F(DateMask, EveryValueShownReadsBackTheSame) {
  // The same value can look different in each mode, for instance " 5. 3.2000" stored and "5.3.2000
  // " in a display, so reading has to cope with both fixed and closed-up columns.
  struct Mode {
    const char* name;
    uint8_t display, null_pic;
  } modes[] = {{"stored", 0, 0}, {"display", 1, 0}, {"display with null pictures", 1, 1}};
  for (const RoundTrip& rt : kMasks) {
    for (const Mode& mode : modes) {
      SCOPED_TRACE(std::string(rt.mask) + " " + mode.name);
      MaskedDate m(rt.mask, rt.hi, rt.lo, kElemAlpha, true);
      ASSERT_GT(m.result, 0);
      ASSERT_EQ(m.d.hi, rt.hi);
      ASSERT_EQ(m.d.lo, rt.lo);
      m.d.display = mode.display;
      m.d.null_pic = mode.null_pic;
      for (const auto& v : sample_values()) {
        set_parts(&m.d, v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
        // The expected parts are copied before the conversion, so a change that ston_alp_date made
        // to the descriptor could not slip into them.
        date_desc want = m.d;
        ASSERT_EQ(ston_alp_date(&m.d), 1);
        std::string shown = m.shown();
        // The copy keeps the val pointer, so ntos_alp_date reads the very text that was just
        // written.
        date_desc back = m.d;
        // 0x33 is 51, a number that no sample part holds. A part the reader fails to set therefore
        // shows up as a mismatch instead of passing with its old value.
        date_set_all(&back, 0x33);
        ASSERT_EQ(ntos_alp_date(&back), 1) << "\"" << shown << "\"";
        // Only the parts in the mask's range are compared, since the text carries no others; "~DC
        // 05-~MU-77" has no century to give back.
        for (int p = rt.hi; p >= rt.lo; --p)
          EXPECT_EQ(dpart(&back, p), dpart(&want, p)) << "part " << p << " of \"" << shown << "\"";
      }
      // The null date reads back as the null date.
      date_set_all(&m.d, kPartNull);
      ASSERT_EQ(ston_alp_date(&m.d), 1);
      date_desc back = m.d;
      date_set_all(&back, 0x33);
      ASSERT_EQ(ntos_alp_date(&back), 1) << "\"" << m.shown() << "\"";
      EXPECT_TRUE(date_is_null(&back)) << "\"" << m.shown() << "\"";
    }
  }
}

TEST_F(DateMask, ShownTexts) {
  // With display 0 numbers keep their places. With display 1 the text closes up and its blanks
  // move to the end, unless null_pic is 1 too, which holds the columns: "SUNDAY    , MARCH
  // 05, 2000". That setting also makes a null date show its pictures, such as "MM/DD/CCYY".
  struct Case {
    const char* mask;
    int hi, lo;
    uint8_t display, null_pic;
    std::vector<int> value;  // empty: the null date; {-65}: unknown
    std::string shown;
  } cases[] = {
      {"06/05/8877", 8, 5, 0, 0, {2000, 3, 5}, "03/05/2000"},
      {"55.66.8877", 8, 5, 0, 0, {2000, 3, 5}, " 5. 3.2000"},
      {"55.66.8877", 8, 5, 1, 0, {2000, 3, 5}, "5.3.2000  "},
      {"~MC 55~SL, 8877", 8, 5, 1, 0, {2000, 3, 5}, "Mar 5th, 2000 "},
      {"~MC 55~SL, 8877", 8, 5, 1, 1, {2000, 3, 22}, "Mar 22nd, 2000"},
      {"~dU, ~mU 05, 0807", 8, 5, 1, 0, {2000, 3, 5}, "SUNDAY, MARCH 05, 2000         "},
      {"~dU, ~mU 05, 0807", 8, 5, 1, 1, {2000, 3, 5}, "SUNDAY    , MARCH      05, 2000"},
      {"~dC ~DL 0807-06-05", 8, 5, 0, 0, {2026, 12, 12}, "Saturday sat 2026-12-12  "},
      {"44:03 ~AL", 4, 3, 0, 0, {2000, 1, 1, 0, 5}, "12:05 am"},
      {"44:03 ~AU", 4, 3, 1, 0, {2000, 1, 1, 21, 5}, "9:05 PM "},
      {"0807005", 8, 5, 0, 0, {2026, 12, 12}, "2026346"},
      // The null date: blank, or its pictures in an editable display.
      {"06/05/8877", 8, 5, 0, 0, {}, "          "},
      {"06/05/8877", 8, 5, 1, 1, {}, "MM/DD/CCYY"},
      {"~MC 005 ~dC", 8, 5, 1, 1, {}, "Mmm DDD " + std::string(10, ' ')},
      // Unknown parts show "?" in an editable display, blanks elsewhere.
      {"06/05/8877", 8, 5, 1, 1, {-65}, "?\?/?\?/?\?\?\?"},
      {"06/05/8877", 8, 5, 0, 0, {-65}, "  /  /    "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mask) + " -> " + c.shown);
    MaskedDate m(c.mask, c.hi, c.lo, kElemAlpha, true);
    ASSERT_GT(m.result, 0);
    m.d.display = c.display;
    m.d.null_pic = c.null_pic;
    // The empty test must come first, because value[0] may not be read from an empty vector. A
    // value without a time gets hour and minute 0.
    if (c.value.empty())
      date_set_all(&m.d, kPartNull);
    else if (c.value[0] == -65)
      date_set_all(&m.d, kPartUnknown);
    else
      set_parts(&m.d, c.value[0], c.value[1], c.value[2], c.value.size() > 3 ? c.value[3] : 0,
                c.value.size() > 4 ? c.value[4] : 0);
    ASSERT_EQ(ston_alp_date(&m.d), 1);
    EXPECT_EQ(m.shown(), c.shown);
  }
}

TEST_F(DateMask, ValuesThatDoNotFitShowQuestionMarks) {
  MaskedDate m("06/05/8877", 8, 5, kElemAlpha);
  set_parts(&m.d, 2026, 12, 12);
  // The part is set directly to a number that needs three digits where the mask has two places.
  // Only that token turns into question marks; day and year still show.
  dpart(&m.d, PART_MM) = 100;
  ASSERT_EQ(ston_alp_date(&m.d), 1);
  EXPECT_EQ(m.shown(), "?\?/12/2026");
  // The text is never written past its length.
  uint8_t guard[12];
  std::memset(guard, '#', sizeof guard);
  m.d.val = guard;
  // The length is cut to 4 while the buffer has 12 bytes: "12/1" is written, the other eight bytes
  // keep their "#", and the call still returns 1.
  m.d.len = 4;
  set_parts(&m.d, 2026, 12, 12);
  ASSERT_EQ(ston_alp_date(&m.d), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(guard), 12), "12/1########");
  // Old null behaviour (KIVO_OLD_NULL_DATE): null parts show their letters.
  setenv("KIVO_OLD_NULL_DATE", "1", 1);
  // The variable takes effect through cv_init, so this must follow setenv and come before the
  // conversion.
  cv_init();
  MaskedDate old("06/05/8877", 8, 5, kElemAlpha);
  set_parts(&old.d, 2026, 12, 12);
  dpart(&old.d, PART_DD) = kPartNull;
  ASSERT_EQ(ston_alp_date(&old.d), 1);
  EXPECT_EQ(old.shown(), "12/DD/2026");
  unsetenv("KIVO_OLD_NULL_DATE");
  // Run again after the variable is gone, so that later tests do not inherit the old null
  // behaviour.
  cv_init();
}

TEST_F(DateMask, TwoDigitYearsTakeTheirCenturyFromThePivot) {
  for (const char* pivot : {"50", ""}) {
    SCOPED_TRACE(pivot);
    if (*pivot) setenv("KIVO_PIVOT_YEAR", pivot, 1);
    // Takes up the pivot setting just made and fixes today's date at kToday, so the century does
    // not depend on the day the test runs.
    cvdat_reset_for_tests(kToday);
    MaskedDate m("06/05/77", 8, 5, kElemAlpha);
    // The mask has a year but no century token, so the compiled range starts at 7.
    ASSERT_EQ(m.d.hi, 7);
    m.d.hi = 8;  // the element's range holds the century
    m.set_text("12/31/99");
    ASSERT_EQ(ntos_alp_date(&m.d), 1);
    EXPECT_EQ(dpart(&m.d, PART_CC), *pivot ? 19 : 20);
    EXPECT_EQ(dpart(&m.d, PART_YY), 99);
    unsetenv("KIVO_PIVOT_YEAR");
  }
  // KIVO_PIVOT_ITEMS comes first for texts.
  setenv("KIVO_PIVOT_YEAR", "50", 1);
  setenv("KIVO_PIVOT_ITEMS", "0", 1);
  cvdat_reset_for_tests(kToday);
  MaskedDate m("06/05/77", 8, 5, kElemAlpha);
  m.d.hi = 8;
  m.set_text("12/31/99");
  ASSERT_EQ(ntos_alp_date(&m.d), 1);
  // A pivot year of 50 alone put 99 into century 19 above; getting 20 here shows that
  // KIVO_PIVOT_ITEMS won.
  EXPECT_EQ(dpart(&m.d, PART_CC), 20);
  unsetenv("KIVO_PIVOT_ITEMS");
}

TEST_F(DateMask, OrdinalSuffixes) {
  MaskedDate m("55~SU", 8, 5, kElemAlpha);
  ASSERT_EQ(m.compiled(), "~5B~SU");
  // want and days pair up by index and the loop's 11 is the length of both. Days 11 to 13 take
  // "TH" although they end in 1 to 3.
  const char* want[] = {"ST", "ND", "RD", "TH", "TH", "TH", "ST", "ND", "RD", "TH", "ST"};
  const int days[] = {1, 2, 3, 11, 12, 13, 21, 22, 23, 30, 31};
  for (int i = 0; i < 11; ++i) {
    set_parts(&m.d, 2026, 1, days[i]);
    ASSERT_EQ(ston_alp_date(&m.d), 1);
    // The day fills two places even when it has one digit (" 1ST"), so the suffix starts at offset
    // 2.
    EXPECT_EQ(m.shown().substr(2), want[i]) << days[i];
  }
}

TEST_F(DateMask, TextsThatAreNoDateAreRefused) {
  // result is what ntos_alp_date returns. hh is compared only for accepted texts under time masks;
  // -1 marks a text that must read as the null date. Pictures count as null only when they fill
  // the whole text, in either case of letters: "12/DD/2026" is refused.
  struct Case {
    const char* mask;
    int hi, lo;
    const char* text;
    int result;
    int hh;  // hour read, when the text is a time
  } cases[] = {
      {"06/05/8877", 8, 5, "02/29/2024", 1, 0},
      {"06/05/8877", 8, 5, "02/29/2026", 0, 0},
      {"06/05/8877", 8, 5, "13/01/2026", 0, 0},
      {"06/05/8877", 8, 5, "04/31/2026", 0, 0},
      {"06/05/8877", 8, 5, "12-12-2026", 0, 0},
      {"06/05/8877", 8, 5, "12/12/2026x", 0, 0},
      {"06/05/8877", 8, 5, "1a/12/2026", 0, 0},
      {"06/05/8877", 8, 5, "MM/DD/CCYY", 1, -1},
      {"06/05/8877", 8, 5, "mm/dd/ccyy", 1, -1},
      {"06/05/8877", 8, 5, "00/00/0000", 1, 0},
      {"06/05/8877", 8, 5, "12/DD/2026", 0, 0},
      {"0807005", 8, 5, "2024366", 1, 0},
      {"0807005", 8, 5, "2026366", 0, 0},
      {"0807005", 8, 5, "2026367", 0, 0},
      {"~MC 55, 8877", 8, 5, "Dex 12, 2026", 0, 0},
      {"04:03", 4, 3, "24:00", 1, 24},
      {"04:03", 4, 3, "12:60", 0, 0},
      {"44:03 ~AL", 4, 3, "12:00 am", 1, 0},
      {"44:03 ~AL", 4, 3, "12:00 pm", 1, 12},
      {"44:03 ~AL", 4, 3, " 1:00 PM", 1, 13},
      {"44:03 ~AL", 4, 3, "13:00 pm", 0, 0},
      {"44:03 ~AL", 4, 3, " 0:05 am", 0, 0},
      {"44:03 ~AL", 4, 3, " 0:00 am", 1, 0},  // the zero date
      {"44:03 ~AL", 4, 3, " 1:00 xm", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mask) + " <- " + c.text);
    MaskedDate m(c.mask, c.hi, c.lo, kElemAlpha, true);
    ASSERT_GT(m.result, 0);
    // The length grows to take in an overlong text. For "12/12/2026x" it goes from 10 to 11;
    // otherwise the stray "x" would lie outside the field and the date would be accepted.
    m.d.len = uint16_t(std::strlen(c.text) > m.d.len ? std::strlen(c.text) : m.d.len);
    m.set_text(c.text);
    EXPECT_EQ(ntos_alp_date(&m.d), c.result);
    // A range that ends at part 3 belongs to a time mask, the only kind here with an hour to
    // check: "12:00 am" reads as 0 and " 1:00 PM" as 13.
    if (c.result == 1 && c.lo == 3) {
      EXPECT_EQ(dpart(&m.d, PART_HH), c.hh);
    }
    if (c.result == 1 && c.hh == -1) {
      EXPECT_TRUE(date_is_null(&m.d));
    }
  }
}

TEST_F(DateMask, MasksTranslateBetweenDisplayAndStoredForms) {
  // In a display mask a sample name stands for its kind and its letter case picks the modifier:
  // "JAN" gives "~MU", "January" gives "~mC". A repeated part becomes a quoted literal, so "05 05"
  // turns into 05 "05".
  struct Case {
    const char* display;
    const char* stored;
  } cases[] = {
      {"JAN/JAN", "~MU/\"JAN\""},
      {"Mon, 55th January 8877", "~DC, 55~SL ~mC 8877"},
      {"0807-06-05 04:03:02.01", "0807-06-05 04:03:02.01"},
      {"06/05/8877 44:33 am", "06/05/8877 44:33 ~AL"},
      {"005/0807", "005/0807"},
      {"MAR 005", "~MU \"005\""},
      {"05 05", "05 \"05\""},
      {"wednesday 05Rd", "~dL 05~SC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display);
    uint8_t mask[kDateMaskLen];
    uint32_t state = 0;
    put_text(mask, kDateMaskLen, c.display);
    ASSERT_EQ(cv_xlate_dat_msk(mask, &state), 1);
    EXPECT_EQ(state, 1u);
    EXPECT_EQ(mask_text(mask), c.stored);
  }
  // Stored to display, and back again (digit pairs stay pairs, literals
  // that would read as words stay quoted).
  struct Back {
    const char* stored;
    const char* display;
    const char* restored;
  } backs[] = {
      {"~MC 55~SL, 44:03 ~AL", "Jan 55th, 44:03 am", "~MC 55~SL, 44:03 ~AL"},
      {"0807-06-05 04:03:02.01", "0807-06-05 04:03:02.01", "0807-06-05 04:03:02.01"},
      {"~dU ~mL 05", "MONDAY january 05", "~dU ~mL 05"},
      {"~5Z MAY", "05\" MAY\"", "05\" MAY\""},
  };
  for (const auto& b : backs) {
    SCOPED_TRACE(b.stored);
    uint8_t mask[kDateMaskLen];
    uint32_t state = 0;
    put_text(mask, kDateMaskLen, b.stored);
    ASSERT_EQ(cv_unxlate_dat_msk(mask, &state), 1);
    EXPECT_EQ(mask_text(mask), b.display);
    // Works on the display form the call before left in the same buffer, with state carried over
    // rather than cleared.
    ASSERT_EQ(cv_xlate_dat_msk(mask, &state), 1);
    EXPECT_EQ(mask_text(mask), b.restored);
  }
}

TEST_F(DateMask, UntranslatableMasksAreLeftUnchanged) {
  struct Case {
    const char* mask;
    bool to_stored;
  } cases[] = {
      {"06/~5/8877", true},                                                   // "~" in a display mask
      {"JAN JAN JAN JAN JAN JAN JAN JAN JAN JAN JAN JAN JAN JAN JAN", true},  // would pass 60
      {"~5Z/~", false},                                                       // a lone "~"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    uint8_t mask[kDateMaskLen], before[kDateMaskLen];
    put_text(mask, kDateMaskLen, c.mask);
    // Copied after the padding is in place, so the comparison below covers the whole field and
    // would catch a partly written translation.
    std::memcpy(before, mask, kDateMaskLen);
    uint32_t state = 0;
    EXPECT_EQ(c.to_stored ? cv_xlate_dat_msk(mask, &state) : cv_unxlate_dat_msk(mask, &state), 0);
    // State 2 marks a refused translation, where a successful one to the stored form leaves 1.
    EXPECT_EQ(state, 2u);
    EXPECT_EQ(std::memcmp(mask, before, kDateMaskLen), 0);
  }
}

TEST_F(DateMask, ScannerChunks) {
  // coded 1 scans the stored form, where a plain word is a literal (kind 'L'); coded 0 scans the
  // display form, where "JANUARY" is a month token. mask_len counts the characters used up, width
  // the places shown. In the last case quotes and backslash take no place: nine characters show as
  // "ab0506", and the scan stops before the final "05", which is a token again.
  struct Case {
    const char* mask;
    int coded;
    uint8_t kind, mod;
    int mask_len, width;
  } cases[] = {
      {"~8Z", 1, '8', 'Z', 3, 2},     {"88", 1, '8', 'B', 2, 2},
      {"08", 1, '8', 'Z', 2, 2},      {"005", 1, 'J', 'Z', 3, 3},
      {"055", 1, 'J', 'Z', 3, 3},     {"555", 1, 'J', 'B', 3, 3},
      {"~JB", 1, 'J', 'B', 3, 3},     {"~mC", 1, 'm', 'C', 3, 10},
      {"~AU", 1, 'A', 'U', 3, 2},     {"~Q", 1, '~', 0, 1, 0},
      {"JANUARY", 0, 'm', 'U', 7, 7}, {"Jan", 0, 'M', 'C', 3, 3},
      {"friday", 0, 'd', 'L', 6, 6},  {"Pm", 0, 'A', 'C', 2, 2},
      {"JANUARY", 1, 'L', 0, 7, 7},   {"ab\"05\"\\0605", 1, 'L', 0, 9, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    DateChunk ch;
    int n = cv_get_chunk(reinterpret_cast<const uint8_t*>(c.mask), int(std::strlen(c.mask)), c.coded, &ch);
    EXPECT_EQ(n, c.mask_len);
    EXPECT_EQ(ch.kind, c.kind);
    EXPECT_EQ(ch.mod, c.mod);
    EXPECT_EQ(ch.width, c.width);
  }
}

}  // namespace
