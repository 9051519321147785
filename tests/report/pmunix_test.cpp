// Reading a text print file back: carriage control into line counts and
// page breaks, overstrikes into attribute words, positioning by page and by
// line, and the bounds of a line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "report/pmunix.h"
#include "report/report_testseam.h"
#include "support/tempdir.h"

namespace {

// The tests put known bytes into a print file in a temporary directory, open it through the print
// manager block and check what comes back. The block carries the page and line position and the
// status, and the PLB carries the decoded line, so each read works on the pair the fixture holds.
// Decoding is a table run with pm_rdnxt; the positioning tests set a page or line number in the
// block before pm_read. A file has to be opened first, as the reads give 0 without one.
const std::string kBs = "\b";

std::string text_of(const PLB& l) { return std::string(l.text, l.len); }

class PmReadBack : public ::testing::Test {
 protected:
  void SetUp() override {
    pmunix_reset_for_tests();
    setenv("KIVO_PRT_FI_DIR", tmp.path().c_str(), 1);
    std::memcpy(pm.prt_fi_name, "PRTFI000", 8);
    std::memcpy(pm.fill, "amw", 3);
    pm.fill_len = 3;
  }
  void TearDown() override {
    pm_close(&pm);
    pmunix_reset_for_tests();
  }
  void open_file(const std::string& bytes) {
    write_file(tmp.file("PRTFI000"), bytes);
    ASSERT_EQ(pm_open(&pm), 1);
  }
  TempDir tmp;
  pm_blk pm{};
  PlbRoom room;
  PLB& line = room.plb;
};

// One line read with pm_rdnxt: what the PLB and the block hold after it.
struct RdnxtCase {
  const char* name;
  std::string file;
  int skip;  // lines read before the one checked
  uint8_t cr_ctl;
  uint8_t count;
  std::string text;
  std::vector<std::pair<size_t, uint32_t>> attrs;  // non-zero attribute words
};

// A strike after a backspace lands on the column before it. Three equal strikes read as bright, so
// A, A, A is one column with the text A, while three underscores give an underline alone. A page
// break is a line of its own: ABC, form feed, DEF reads as three lines, so DEF needs a skip of 2.
std::vector<RdnxtCase> rdnxt_cases() {
  return {
      {"FirstLineHasNoAdvance", "ABC\nDEF", 0, PLB_CR_LINE_CNT, 0, "ABC", {}},
      {"LineFeedsCount", "ABC\n\n\nDEF", 1, PLB_CR_LINE_CNT, 3, "DEF", {}},
      {"CrStaysBeforePageBreak", "ABC\r\fDEF", 0, PLB_CR_LINE_CNT, 0, "ABC\r", {}},
      {"FormFeedLineHasNoText", "ABC\r\fDEF", 1, PLB_CR_CTL_FF, 0, "", {}},
      {"OldStyleFormFeed", "ABC\fDEF", 2, PLB_CR_LINE_CNT, 0, "DEF", {}},
      {"Bright", "A" + kBs + "A" + kBs + "A", 0, PLB_CR_LINE_CNT, 0, "A", {{0, kPlbBright}}},
      {"Underline", "xA" + kBs + "_", 0, PLB_CR_LINE_CNT, 0, "xA", {{1, kPlbUnderline}}},
      {"BrightUnderscoreIsUnderline", "_" + kBs + "_" + kBs + "_", 0, PLB_CR_LINE_CNT, 0, "_", {{0, kPlbUnderline}}},
      {"BrightUnderline", "A" + kBs + "_" + kBs + "A" + kBs + "_" + kBs + "A" + kBs + "_", 0, PLB_CR_LINE_CNT, 0, "A",
       {{0, kPlbUnderline | kPlbBright}}},
      {"FillIsBlankWithOneBit", "a" + kBs + "m" + kBs + "w", 0, PLB_CR_LINE_CNT, 0, " ", {{0, kPlbFill}}},
      {"UnderlinedFill", "a" + kBs + "_" + kBs + "m" + kBs + "_" + kBs + "w" + kBs + "_", 0, PLB_CR_LINE_CNT, 0, " ",
       {{0, kPlbFill | kPlbUnderline}}},
      {"UnderlinedBlanks", "    " + std::string(" ") + kBs + "_ " + kBs + "_ " + kBs + "_", 0, PLB_CR_LINE_CNT, 0,
       "       ", {{4, kPlbUnderline}, {5, kPlbUnderline}, {6, kPlbUnderline}}},
      {"LoneBackspaceDropped", "A" + kBs + "x" + kBs, 0, PLB_CR_LINE_CNT, 0, "Ax", {}},
      {"BackspaceFirstDropped", kBs + "_B", 0, PLB_CR_LINE_CNT, 0, "_B", {}},
  };
}

class PmRdnxt : public PmReadBack, public ::testing::WithParamInterface<RdnxtCase> {};

TEST_P(PmRdnxt, DecodesTheLine) {
  const RdnxtCase& c = GetParam();
  open_file(c.file);
  for (int i = 0; i < c.skip; ++i) ASSERT_EQ(pm_rdnxt(&pm, &line), 1);
  ASSERT_EQ(pm_rdnxt(&pm, &line), 1);
  EXPECT_EQ(line.cr_ctl, c.cr_ctl);
  EXPECT_EQ(line.cr_ctl_cnt, c.count);
  EXPECT_EQ(text_of(line), c.text);
  std::vector<std::pair<size_t, uint32_t>> attrs;
  // Scans the whole attribute array and not just the first line.len words, so an attribute left
  // behind past the text fails the case too.
  for (size_t i = 0; i < kPlbAttrs; ++i) {
    if (line.attrs[i] != 0) attrs.emplace_back(i, line.attrs[i]);
  }
  EXPECT_EQ(attrs, c.attrs);
  EXPECT_EQ(pm.status, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, PmRdnxt, ::testing::ValuesIn(rdnxt_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Three pages: "P1 A", "P1 B" / "P2 A", (two blank lines), "P2 B" / "P3 A".
const std::string kThreePages = "P1 A\nP1 B\r\fP2 A\n\n\nP2 B\r\fP3 A";

// Both numbers start at 0. The form feed itself moves page and line on, from 0:1 to 1:2, and P2 A
// keeps 1:2 because no LF lies between them. The three LF bytes before P2 B then give 1:5.
TEST_F(PmReadBack, CountsPagesAndLinesAndEnds) {
  open_file(kThreePages);
  std::vector<std::string> seen;
  while (pm_rdnxt(&pm, &line) == 1) {
    seen.push_back(std::to_string(pm.pg_no) + ":" + std::to_string(pm.line_no) + ":" +
                   (line.cr_ctl == PLB_CR_CTL_FF ? "FF" : text_of(line)));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"0:0:P1 A", "0:1:P1 B\r", "1:2:FF", "1:2:P2 A", "1:5:P2 B\r", "2:6:FF",
                                            "2:6:P3 A"}));
  EXPECT_EQ(pm.status, kPmStatusEnd);
}

TEST_F(PmReadBack, ReadsAnEarlierPageAfterALaterOne) {
  open_file(kThreePages);
  struct Step {
    int32_t page;
    uint8_t cr_ctl;
    std::string next;  // the text of the line after it
  };
  // The order 3, 2, 1, 2, 2 makes the read go back, forward and to the same page again. A
  // requested page counts from 1. Page 2 stops at the form feed that begins it; page 1 has none,
  // so its first text line is returned and the next read gives P1 B.
  for (const Step& s : {Step{3, PLB_CR_CTL_FF, "P3 A"}, Step{2, PLB_CR_CTL_FF, "P2 A"}, Step{1, PLB_CR_LINE_CNT, "P1 B\r"},
                        Step{2, PLB_CR_CTL_FF, "P2 A"}, Step{2, PLB_CR_CTL_FF, "P2 A"}}) {
    pm.pg_no = s.page;
    ASSERT_EQ(pm_read(&pm, &line), 1) << s.page;
    EXPECT_EQ(line.cr_ctl, s.cr_ctl) << s.page;
    ASSERT_EQ(pm_rdnxt(&pm, &line), 1);
    EXPECT_EQ(text_of(line), s.next) << s.page;
  }
  pm.pg_no = 4;
  EXPECT_EQ(pm_read(&pm, &line), 0);
  EXPECT_EQ(pm.status, kPmStatusEnd);
}

TEST_F(PmReadBack, ReadsByLine) {
  open_file(kThreePages);
  for (const auto& [want, text] : std::vector<std::pair<int32_t, std::string>>{
           {5, "P2 B\r"}, {1, "P1 B\r"}, {0, "P1 A"}, {6, ""}, {5, "P2 B\r"}}) {
    // A page of 0 leaves the choice to line_no. Both are set again for each read, because the
    // fields that ask for a position also hold the current one.
    pm.pg_no = 0;
    pm.line_no = want;
    ASSERT_EQ(pm_read(&pm, &line), 1) << want;
    EXPECT_EQ(text_of(line), text) << want;
  }
}

TEST_F(PmReadBack, WithoutAFileGivesStatusTwo) {
  EXPECT_EQ(pm_rdnxt(&pm, &line), 0);
  EXPECT_EQ(pm.status, kPmStatusNoFile);
  EXPECT_EQ(pm_read(&pm, &line), 0);
  EXPECT_EQ(pm_close(&pm), 0);
  std::memcpy(pm.prt_fi_name, "MISSING ", 8);
  EXPECT_EQ(pm_open(&pm), 0);  // never made by opening
  EXPECT_NE(access(tmp.file("MISSING0").c_str(), F_OK), 0);
}

// The longest run the writer makes (255 columns, each a bright,
// underlined fill: 35 bytes) is read whole; a longer run from elsewhere is
// cut at the line's room.
TEST_F(PmReadBack, TheWritersLongestLineIsReadWhole) {
  std::string col = "a" + kBs + "_";
  // The first a with its underscore takes 3 bytes. The other 8 strikes add 4 bytes each
  // (backspace, character, backspace, underscore), so 3 + 32 = 35.
  for (int strike = 0; strike < 3; ++strike)
    for (char c : std::string(strike == 0 ? "mw" : "amw")) col += kBs + std::string(1, c) + kBs + "_";
  ASSERT_EQ(col.size(), 35u);
  std::string longest;
  for (int i = 0; i < 255; ++i) longest += col;
  open_file(longest + "\n" + std::string(kPlbTextMax + 100, 'x') + "\nEND");
  ASSERT_EQ(pm_rdnxt(&pm, &line), 1);
  EXPECT_EQ(pm.status, 0u);
  EXPECT_GE(line.len, 255u);
  EXPECT_EQ(line.attrs[kPlbAttrs - 1] & kPlbUnderline, kPlbUnderline);
  ASSERT_EQ(pm_rdnxt(&pm, &line), 1);
  // The 100 bytes too many are dropped up to the LF; otherwise the next read would return them and
  // not END.
  EXPECT_EQ(line.len, kPlbTextMax);
  ASSERT_EQ(pm_rdnxt(&pm, &line), 1);
  EXPECT_EQ(text_of(line), "END");
}

TEST_F(PmReadBack, SlotsServeTheSameOperations) {
  char path[kPmPathLen];
  ASSERT_EQ(pm_bld(&pm, path), 1);
  ASSERT_EQ(pm.slots.close(&pm), 1);
  write_file(tmp.file("PRTFI000"), kThreePages);
  ASSERT_EQ(pm.slots.open(&pm), 1);
  pm.pg_no = 2;
  EXPECT_EQ(pm.slots.read(&pm, &line), 1);
  EXPECT_EQ(pm.slots.rdnxt(&pm, &line), 1);
  EXPECT_EQ(text_of(line), "P2 A");
  EXPECT_EQ(pm.slots.close(&pm), 1);
}

}  // namespace
