// Standard headings: the page heading lines of the standard record (the
// database, heading text, date, user, page label and number; a second
// page; a report too narrow for its pieces), the date by its mask, and the
// column heading lines from the STDHITM records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/foundation.h"
#include "foundation/foundation_testseam.h"
#include "report/internal/opstd.h"

namespace {

// A standard record of a report `width` wide named `name`, page label
// `label`, date `date`, page `page`; heading-done '1'.
std::vector<uint8_t> std_test_rec(uint16_t width, const std::string& name, const std::string& label,
                                  const std::string& date, uint32_t page) {
  // The record starts as zero bytes, so the column owners and the column heading mode stay zero
  // until a test sets them. The texts are copied without a length check: `name` must fit in
  // kStdNameLen, `label` and `date` in kStdTextLen.
  std::vector<uint8_t> rec(STD_SIZE, 0);
  std_set_width(rec.data(), width);
  std_set_page_no(rec.data(), page);
  std::memset(rec.data() + STD_RPT_NAME, ' ', kStdNameLen);
  std::memcpy(rec.data() + STD_RPT_NAME, name.data(), name.size());
  rec[STD_HDG_DONE] = '1';
  // One fill blanks everything from the first page heading line up to the fill line. Its size is a
  // difference of offsets, so STD_FILL_LINE has to lie above STD_PAGE_HDG.
  std::memset(rec.data() + STD_PAGE_HDG, ' ', STD_FILL_LINE - STD_PAGE_HDG);
  std::memset(rec.data() + STD_FILL_LINE, '-', kStdColumns);
  std::memset(rec.data() + STD_DATE, ' ', kStdTextLen);
  std::memcpy(rec.data() + STD_DATE, date.data(), date.size());
  std::memset(rec.data() + STD_PAGE_LABEL, ' ', kStdTextLen);
  std::memcpy(rec.data() + STD_PAGE_LABEL, label.data(), label.size());
  rec[STD_TAIL] = '1';
  return rec;
}

// Pads `t` with blanks to `n` characters, or cuts it there. StdPghTexts carries bare pointers
// without lengths, so the buffers behind them need their full fixed width.
std::string std_test_text(const std::string& t, size_t n) {
  std::string s = t;
  s.resize(n, ' ');
  return s;
}

std::string std_test_line(const std::vector<uint8_t>& rec, size_t at, int n) {
  const size_t w = std_width(rec.data());
  return std::string(reinterpret_cast<const char*>(rec.data() + at + size_t(n) * w), w);
}

// Places pieces into a blank line of `width` columns (from 1).
std::string std_test_expect(size_t width, std::initializer_list<std::pair<size_t, std::string>> pieces) {
  std::string line(width, ' ');
  // Later pieces overwrite earlier ones. A piece has to end within `width`, since replace would
  // otherwise lengthen the string and it could no longer equal a line of the record.
  for (const auto& [col, text] : pieces) line.replace(col - 1, text.size(), text);
  return line;
}

// `db` and `heading` are written here without padding; the loop pads them to 60 and 79 characters.
// The three expected lines have the full report width, blanks included.
struct PghCase {
  const char* what;
  uint16_t width;
  std::string db, heading, label, date;
  uint32_t page;
  char done;
  std::string line1, line2, line3;
};

// One table of page headings.
TEST(StdPageHeading, GoldenLines) {
  const std::string user = "ABC";
  const PghCase cases[] = {
      {"80 columns and a four-character label",
       80, "SALES DATABASE", "ORDERS BY CUSTOMER", "PAGE", "12/17/26 17:19", 7, '1',
       std_test_expect(80, {{34, "SALES DATABASE"}}),
       std_test_expect(80, {{1, "12/17/26 17:19"}, {32, "ORDERS BY CUSTOMER"}, {67, "ABC"}, {71, "PAGE"}, {76, "00007"}}),
       std_test_expect(80, {{34, "ORDERS REPORT"}})},
      {"a database name longer than the width is cut",
       20, "A DATABASE NAME OF THIRTY-SIX CHARS", "", "P", "", 1, '1',
       "A DATABASE NAME OF T",
       std_test_expect(20, {{10, "ABC"}, {14, "P"}, {16, "00001"}}),
       std_test_expect(20, {{4, "ORDERS REPORT"}})},
      {"a page number of six digits keeps its last five",
       40, "DB", "H", "PG", "", 123456, '1',
       std_test_expect(40, {{20, "DB"}}),
       std_test_expect(40, {{20, "H"}, {29, "ABC"}, {33, "PG"}, {36, "23456"}}),
       std_test_expect(40, {{14, "ORDERS REPORT"}})},
      {"a report narrower than its label and ten columns: every piece cut to the line",
       12, "DB", "", "PAGE", "DATE TEXT IS LONG", 3, '1',
       std_test_expect(12, {{6, "DB"}}),
       std_test_expect(12, {{1, "DATE TEXT IS"}, {1, "C PAGE 00003"}}),
       "ORDERS REPOR"},
  };
  for (const PghCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> rec = std_test_rec(c.width, "ORDERS REPORT", c.label, c.date, c.page);
    const std::vector<uint8_t> before = rec;
    const std::string db = std_test_text(c.db, 60), heading = std_test_text(c.heading, 79);
    std_pgh_lines(rec.data(), StdPghTexts{reinterpret_cast<const uint8_t*>(db.data()),
                                          reinterpret_cast<const uint8_t*>(heading.data()),
                                          reinterpret_cast<const uint8_t*>(user.data())});
    EXPECT_EQ(std_test_line(rec, STD_PAGE_HDG, 0), c.line1);
    EXPECT_EQ(std_test_line(rec, STD_PAGE_HDG, 1), c.line2);
    EXPECT_EQ(std_test_line(rec, STD_PAGE_HDG, 2), c.line3);
    // Nothing outside the three lines changed.
    const size_t end = STD_PAGE_HDG + 3 * size_t(c.width);
    // The area depends on the width: 240 bytes at width 80, 36 at width 12. A line written at a
    // wrong stride or past its end would change bytes behind it and fail here.
    EXPECT_TRUE(std::equal(rec.begin(), rec.begin() + STD_PAGE_HDG, before.begin()));
    EXPECT_TRUE(std::equal(rec.begin() + long(end), rec.end(), before.begin() + long(end)));
  }
}

// A second page: only the page number is written again.
TEST(StdPageHeading, ASecondPageRewritesOnlyThePageNumber) {
  std::vector<uint8_t> rec = std_test_rec(40, "R", "PG", "D", 1);
  const std::string db = std_test_text("DB", 60), heading = std_test_text("H", 79);
  const StdPghTexts t{reinterpret_cast<const uint8_t*>(db.data()), reinterpret_cast<const uint8_t*>(heading.data()),
                      reinterpret_cast<const uint8_t*>("ABC")};
  std_pgh_lines(rec.data(), t);
  // std_pgh_lines does not set this flag itself, as the comparison in GoldenLines shows, so the
  // test sets it to '0' by hand; that value marks the heading as already built.
  rec[STD_HDG_DONE] = '0';
  std::vector<uint8_t> first = rec;
  std_set_page_no(rec.data(), 2);
  // Patches the low byte alone. This relies on the number being stored low byte first and on page
  // 1 having left its other bytes zero.
  first[STD_PAGE_NO] = 2;
  // Null texts show that a second page does not read them: the database, heading and user must
  // stay as the first call placed them.
  std_pgh_lines(rec.data(), StdPghTexts{nullptr, nullptr, nullptr});
  // 40 skips the first line and 35 leads to column 36 of the second, where the five digits of a
  // 40-column report begin.
  std::memcpy(first.data() + STD_PAGE_HDG + 40 + 35, "00002", 5);
  EXPECT_EQ(rec, first);
}

// The date's mask: KIVO_STD_PGH_MASK, the application's, the system
// parameters', the built-in one; edited from fixed parts.
TEST(StdPageHeading, TheDateByItsMask) {
  // The two blank buffers stand for the application's and the system parameters' records. Each
  // mask goes to the offset where std_date_mask looks for it, 188 and 248, and the blanks behind
  // it end it.
  std::vector<uint8_t> dap(324, ' '), sys(608, ' ');
  const std::string app_mask = "06-05-8877", sys_mask = "05.06.77";
  std::memcpy(dap.data() + 188, app_mask.data(), app_mask.size());
  std::memcpy(sys.data() + 248, sys_mask.data(), sys_mask.size());
  // In order: century, year, month, day, hour, minute, second and a last part that prints as 00.
  // In the masks 88 stands for the century, 77 the year, 06 the month and 05 the day, so
  // 06-05-8877 gives 12-17-2026.
  const int8_t parts[8] = {20, 26, 12, 17, 17, 19, 5, 0};
  // The first case offers every source and the following ones take away one at a time, so each
  // expected text shows which source comes next in precedence.
  struct Case {
    const char* env;
    bool app, sysparm;
    std::string text;
  } cases[] = {
      {"77/06/05", true, true, "26/12/17"},
      {nullptr, true, true, "12-17-2026"},
      {nullptr, false, true, "17.12.26"},
      {nullptr, false, false, "12/17/26 17:19 05.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The environment belongs to the whole process. Without the unset, the first case's mask would
    // win in the later cases too.
    if (c.env != nullptr) setenv("KIVO_STD_PGH_MASK", c.env, 1);
    else unsetenv("KIVO_STD_PGH_MASK");
    uint8_t mask[60];
    std_date_mask(mask, c.app ? dap.data() : nullptr, c.sysparm ? sys.data() : nullptr);
    std::vector<uint8_t> rec = std_test_rec(80, "R", "P", "", 1);
    EXPECT_EQ(std_date_text(rec.data(), mask, parts), 1);
    // Thirty characters are compared, so the blanks behind a short date are checked as well.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.data() + STD_DATE), 30), std_test_text(c.text, 30));
  }
  unsetenv("KIVO_STD_PGH_MASK");
  // A mask without a date part is the internal error.
  os_reset_for_tests();
  uint8_t bad[60];
  // The mask is a fixed field of 60 bytes without a terminator, so it is blanked before the text
  // goes in.
  std::memset(bad, ' ', sizeof bad);
  std::memcpy(bad, "NO DATE", 7);
  std::vector<uint8_t> rec = std_test_rec(80, "R", "P", "", 1);
  EXPECT_EQ(std_date_text(rec.data(), bad, parts), 0);
  EXPECT_NE(os_first_sys_err().find("gen_std_date() - bad standard date mask"), std::string::npos) << os_first_sys_err();
}

// A STDHITM record.
std::vector<uint8_t> std_test_hitm(uint16_t col, uint16_t width, uint16_t owner, uint8_t just, const std::string& h1,
                                   const std::string& h2) {
  std::vector<uint8_t> r(HITM_SIZE, 0);
  put_le16(r.data() + HITM_COL, col);
  put_le16(r.data() + HITM_WIDTH, width);
  put_le16(r.data() + HITM_OWNER, owner);
  r[HITM_JUST] = just;
  // The two 30-character texts are adjacent, so one fill of 60 bytes blanks both.
  std::memset(r.data() + HITM_HDG1, ' ', 60);
  std::memcpy(r.data() + HITM_HDG1, h1.data(), h1.size());
  std::memcpy(r.data() + HITM_HDG2, h2.data(), h2.size());
  return r;
}

// An empty `l3` means that the third line is not checked. `lines` is the expected count in
// STD_COLH_LINES.
struct ColhCase {
  const char* what;
  uint8_t mode;
  std::vector<std::vector<uint8_t>> hitm;
  std::string l1, l2, l3;
  uint8_t lines;
  char done;
};

// One table of column headings over a 30-column report whose columns 1
// to 20 are image 1's and 21 to 30 image 2's.
TEST(StdColumnHeadings, GoldenLines) {
  // A text that meets an occupied column is dropped whole: OF IT would start in column 5, under
  // the end of NUMBER, so not even its free part appears. Right and centre work within the item's
  // width: AB in columns 8 to 13 goes to 12, in 15 to 20 to 17. ACROSS covers 18 to 23 and so
  // reaches into image 2's columns. An underline is as long as the longer of the item's two texts,
  // not as its width: AB over ABCD gets four. Standard mode counts two lines even when the second
  // is blank.
  const ColhCase cases[] = {
      {"two overlapping items: the second only where the line is blank",
       STD_COLH_STANDARD,
       {std_test_hitm(1, 8, 1, kJustLeft, "CUSTOMER", "NUMBER"), std_test_hitm(5, 8, 1, kJustLeft, "NAME", "OF IT"),
        std_test_hitm(12, 8, 1, kJustLeft, "CITY", "")},
       std_test_expect(30, {{1, "CUSTOMER"}, {12, "CITY"}}), std_test_expect(30, {{1, "NUMBER"}}), "", 2, '0'},
      {"left, right and centre, one text empty",
       STD_COLH_STANDARD,
       {std_test_hitm(1, 6, 1, kJustLeft, "AB", "ABCD"), std_test_hitm(8, 6, 1, kJustRight, "AB", "ABCD"),
        std_test_hitm(15, 6, 1, kJustCentre, "AB", "")},
       std_test_expect(30, {{1, "AB"}, {12, "AB"}, {17, "AB"}}), std_test_expect(30, {{1, "ABCD"}, {10, "ABCD"}}), "", 2,
       '0'},
      {"an item over columns another image owns is skipped",
       STD_COLH_STANDARD,
       {std_test_hitm(18, 6, 1, kJustLeft, "ACROSS", ""), std_test_hitm(22, 6, 2, kJustLeft, "OWN", "")},
       std_test_expect(30, {{22, "OWN"}}), std::string(30, ' '), "", 2, '0'},
      {"range column headings are underlined",
       STD_COLH_RANGE,
       {std_test_hitm(1, 6, 1, kJustLeft, "AB", "ABCD"), std_test_hitm(8, 6, 1, kJustCentre, "", "XY")},
       std_test_expect(30, {{1, "AB"}}), std_test_expect(30, {{1, "ABCD"}, {10, "XY"}}),
       std_test_expect(30, {{1, "____"}, {10, "__"}}), 3, '0'},
      {"no first-line text: the second line moves up",
       STD_COLH_RANGE,
       {std_test_hitm(1, 6, 1, kJustLeft, "", "ABCD")},
       std_test_expect(30, {{1, "ABCD"}}), std_test_expect(30, {{1, "____"}}), std::string(30, ' '), 2, '0'},
      {"no second-line text: the underline moves up",
       STD_COLH_RANGE,
       {std_test_hitm(1, 6, 1, kJustLeft, "ABC", "")},
       std_test_expect(30, {{1, "ABC"}}), std_test_expect(30, {{1, "___"}}), std::string(30, ' '), 2, '0'},
      {"nothing placed: heading done, no lines",
       STD_COLH_STANDARD,
       {std_test_hitm(40, 6, 1, kJustLeft, "OUT", "SIDE")},
       std::string(30, ' '), std::string(30, ' '), "", 0, '0'},
  };
  for (const ColhCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> rec = std_test_rec(30, "R", "P", "", 1);
    rec[STD_COLH_MODE] = c.mode;
    for (size_t col = 1; col <= 30; ++col) std_set_col_owner(rec.data(), col, col <= 20 ? 1 : 2);
    std::vector<const uint8_t*> list;
    // The list points into the case's own records, which have to stay in place during the call.
    // Its order matters: where two items overlap, the earlier one keeps the columns.
    for (const auto& h : c.hitm) list.push_back(h.data());
    std_colh_lines(rec.data(), list.data(), list.size());
    EXPECT_EQ(std_test_line(rec, STD_COL_HDGS, 0), c.l1);
    EXPECT_EQ(std_test_line(rec, STD_COL_HDGS, 1), c.l2);
    if (!c.l3.empty()) {
      EXPECT_EQ(std_test_line(rec, STD_COL_HDGS, 2), c.l3);
    }
    EXPECT_EQ(rec[STD_COLH_LINES], c.lines);
    // Building the column headings is what turns the flag from '1' to '0', even when no text could
    // be placed.
    EXPECT_EQ(rec[STD_HDG_DONE], uint8_t(c.done));
  }
}

// A justification the entries never hold is the internal error.
TEST(StdColumnHeadings, AnUnknownJustificationIsTheInternalError) {
  std::vector<uint8_t> rec = std_test_rec(30, "R", "P", "", 1);
  // Image 1 owns the full width, so the item is not skipped for its columns before its
  // justification is looked at.
  for (size_t col = 1; col <= 30; ++col) std_set_col_owner(rec.data(), col, 1);
  const std::vector<uint8_t> h = std_test_hitm(1, 6, 1, 2, "AB", "");
  const uint8_t* list[] = {h.data()};
  os_reset_for_tests();
  std_colh_lines(rec.data(), list, 1);
  EXPECT_NE(os_first_sys_err().find("gen_std_colh() - unexpected case switch"), std::string::npos) << os_first_sys_err();
}

}  // namespace
