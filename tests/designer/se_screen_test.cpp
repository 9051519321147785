// The statement editor's screen on the window manager: the surfaces, the
// ten windows and the twelve work files it builds and frees, the key
// definitions and event point screens, the warnings and prompts, and the
// statement area as one-row regions whose items name the row texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "designer/designer_testseam.h"
#include "designer/se.h"
#include "filemgr/filemgr_testseam.h"
#include "filemgr/descriptors.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "screen/screen_testseam.h"
#include "screen/screen.h"
#include "support/screen_record.h"

namespace {

class SeScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    com_fill();
    com->com_conn = 1;
    com->com_scr_rows = com->com_act_rows = 24;
    com->com_scr_cols = com->com_act_cols = 80;
    if (fms_table(FMS_TYPE_MM) == nullptr) fms_init();
    fresh();
    std::memset(req.owner, ' ', 30);
    std::memcpy(req.owner, "ORDERS", 6);
    std::memcpy(req.ap, "0XY", 3);
    std::memcpy(req.ver, "01", 2);
    req.type = 2;
    req.ep = 1;
  }
  void TearDown() override { fresh(); }
  static void fresh() {
    screen_standin_reset();
    wm::xwm_reset_for_tests();
    mmfile_reset_for_tests();
  }
  SeEditReq req;
};

wm::Twnd* wnd(uint32_t h) { return wm::wnd_handles().get(h); }

// Row r (from 1) of a window's region n (from 1).
std::string region_row(uint32_t h, uint16_t n, int r) {
  wm::Treg* g = wm::find_treg(wnd(h), n);
  if (g == nullptr) return "<no region>";
  const size_t cols = size_t(g->size.col);
  std::string t = g->text.substr(size_t(r - 1) * cols, cols);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

SeRec screen_numbered(uint16_t op, uint32_t n, const char* text) {
  SeRec r{};
  se_stmt_init(r.data(), SeStmtOwner{});
  put_le16(r.data() + kStmtOpcode, op);
  put_le32(r.data() + kStmtSeq, n);
  std::memcpy(r.data() + kStmtOperands, text, std::strlen(text));
  return r;
}

TEST_F(SeScreen, TenWindowsTwelveWorkFilesAllFreed) {
  const size_t windows = wm::wnd_handles().live(), surfaces = wm::srf_handles().live();
  {
    SeEditBlk blk;
    ASSERT_EQ(se_build_screen(&blk, req), SE_RES_OK);
    EXPECT_EQ(wm::wnd_handles().live(), windows + 10);
    EXPECT_EQ(wm::srf_handles().live(), surfaces + 2);
    for (int i = 0; i < SE_FI_COUNT; ++i) {
      EXPECT_NE(blk.itm[i], nullptr) << i;
      EXPECT_NE(blk.chr[i], nullptr) << i;
    }
    // The context line, the statement area and the menu stay on the
    // surface; the help screens, prompts and warnings wait detached.
    for (int i = 0; i < SE_WND_COUNT; ++i) {
      const bool on = i == SE_WND_HDR || i == SE_WND_STMT || i == SE_WND_MENU;
      EXPECT_EQ(wnd(blk.wnd[i])->srf != nullptr, on) << "window " << i;
    }
    EXPECT_EQ(blk.rows, 18);
    EXPECT_EQ(wnd(blk.wnd[SE_WND_MENU])->begin.row, 20);
    EXPECT_EQ(region_row(blk.wnd[SE_WND_KEYS], 1, 3), "                   STATEMENT EDITOR OPTION KEY DEFINITIONS");
    EXPECT_EQ(region_row(blk.wnd[SE_WND_KEYS], 1, 16),
              "  Print   -  PRT SCREEN    Repsecify  -  USER 7      Replace All  -  USER 9");
    EXPECT_EQ(region_row(blk.wnd[SE_WND_EP], 1, 13),
              " 07 - Query Pre-select      10 - Query Post Execute     01 - Subroutine");
    EXPECT_EQ(region_row(blk.wnd[SE_WND_EP], 1, 14), " 08 - Query Post Select     11 - Set Extended Values");
    EXPECT_EQ(region_row(blk.wnd[SE_WND_AP_WARN], 1, 1),
              "            WARNING - Application not found in application file");
    EXPECT_EQ(region_row(blk.wnd[SE_WND_FI_WARN], 1, 1), "                        WARNING - File not found");
    EXPECT_EQ(region_row(blk.wnd[SE_WND_SEARCH], 1, 1), "                   Search For");
    EXPECT_EQ(region_row(blk.wnd[SE_WND_REPLACE], 1, 1), " OLD =                                   NEW =");
    EXPECT_EQ(region_row(blk.wnd[SE_WND_SPARE], 1, 1), "");
    EXPECT_EQ(region_row(blk.wnd[SE_WND_HDR], 1, 1).substr(0, 6), "ORDERS");
    se_free_screen(&blk);
    for (uint32_t h : blk.wnd) EXPECT_EQ(h, 0u);
  }
  EXPECT_EQ(wm::wnd_handles().live(), windows);
  EXPECT_EQ(wm::srf_handles().live(), surfaces);
}

// A screen smaller than 24 x 80 still gets the 21 x 80 surface with 18
// statement rows; a larger one its own size less three rows.
TEST_F(SeScreen, SurfaceSizes) {
  struct Case {
    int rows, cols, srf_rows, srf_cols, stmt_rows;
  };
  for (const Case& c : {Case{20, 70, 21, 80, 18}, Case{24, 80, 21, 80, 18}, Case{30, 100, 27, 100, 24}}) {
    com->com_scr_rows = com->com_act_rows = c.rows;
    com->com_scr_cols = com->com_act_cols = c.cols;
    SeEditBlk blk;
    ASSERT_EQ(se_build_screen(&blk, req), SE_RES_OK);
    wm::Tsrf* s = wm::srf_handles().get(blk.srf);
    EXPECT_EQ(s->rows, c.srf_rows);
    EXPECT_EQ(s->cols, c.srf_cols);
    EXPECT_EQ(wm::srf_handles().get(blk.srf2)->rows, c.rows - 3);
    EXPECT_EQ(blk.rows, c.stmt_rows);
    EXPECT_EQ(se_stmt_rows(c.rows), c.stmt_rows);
    EXPECT_EQ(wnd(blk.wnd[SE_WND_STMT])->size.row, c.stmt_rows);
    se_free_screen(&blk);
  }
}

// One region a statement row, "[END]" after the last; the row's items
// name the row texts, which hold the line's columns.
TEST_F(SeScreen, StatementRowsAreRegionsOverTheRowTexts) {
  SeEditBlk blk;
  ASSERT_EQ(se_build_screen(&blk, req), SE_RES_OK);
  std::vector<SeRec> recs;
  recs.push_back(screen_numbered(45, 100, "Hello there"));
  recs.push_back(screen_numbered(37, 200, "HERE"));
  recs.push_back(screen_numbered(42, 300, "THERE"));
  se_load(&blk, recs, 0);
  asm_scr(&blk);
  WmRegState st;
  ASSERT_EQ(wm_reg_state(blk.wnd[SE_WND_STMT], &st), 1);
  EXPECT_EQ(st.regions, 4);
  EXPECT_EQ(region_row(blk.wnd[SE_WND_STMT], 1, 1), "      MESSAGE  Hello there");
  EXPECT_EQ(region_row(blk.wnd[SE_WND_STMT], 2, 1), "      GOTO     HERE");
  EXPECT_EQ(region_row(blk.wnd[SE_WND_STMT], 4, 1), "[END]");
  EXPECT_TRUE(blk.at_end);
  EXPECT_EQ(std::string(blk.rows_shown[0].verb, 8), "MESSAGE ");
  EXPECT_EQ(std::string(blk.rows_shown[2].text, 5), "THERE");
  // T/F, verb and operand items on rows 1 and 2; LABEL has no T/F item.
  EXPECT_EQ(blk.row_addr.size(), 3u + 3u + 2u);
  // A full area: no "[END]" row.
  std::vector<SeRec> many;
  for (uint32_t i = 1; i <= 30; ++i) many.push_back(screen_numbered(37, i * 100, "HERE"));
  se_load(&blk, many, 0);
  asm_scr(&blk);
  ASSERT_EQ(wm_reg_state(blk.wnd[SE_WND_STMT], &st), 1);
  EXPECT_EQ(st.regions, 18);
  EXPECT_FALSE(blk.at_end);
  // The marks of a block range repaint only the runs.
  blk.mode = SE_MODE_COPY_THRU;
  blk.range_lo = 2;
  blk.range_hi = 3;
  hilight_range(&blk);
  EXPECT_EQ(blk.mode, SE_MODE_COPY_THRU);
  ASSERT_EQ(wm_reg_state(blk.wnd[SE_WND_STMT], &st), 1);
  EXPECT_EQ(st.regions, 18);
  se_free_screen(&blk);
}

// A line typed shorter than its words (the invocation type "REL") is
// stored in full and the cursor row's texts are drawn again from the
// record; the other rows stay as they were.
TEST_F(SeScreen, ExpandedLineRedrawsTheCursorRow) {
  SeEditBlk blk;
  ASSERT_EQ(se_build_screen(&blk, req), SE_RES_OK);
  std::vector<SeRec> recs;
  recs.push_back(screen_numbered(37, 100, "HERE"));
  recs.push_back(screen_numbered(37, 200, "THERE"));
  se_load(&blk, recs, 0);
  asm_scr(&blk);
  blk.row = 3;  // the second statement
  std::string line(kSeLineWidth, ' ');
  line.replace(6, 8, "ACTION  ");
  line.replace(15 + 4, 4, "POST");
  line.replace(15 + 37, 3, "REL");
  line.replace(15 + 55, 1, "Y");
  line.replace(15 + 63, 1, "2");
  std::memcpy(blk.line_buf, line.data(), kSeLineWidth);
  uint8_t rec[kStmtRecSize];
  se_stmt_init(rec, SeStmtOwner{});
  SeParseErr err;
  bool expanded = false;
  ASSERT_EQ(se_degen_stmt_ex(&blk, rec, &err, false, &expanded), 1) << err.msg << " " << err.column;
  EXPECT_TRUE(expanded);
  EXPECT_EQ(rec[kStmtOperands + 33], 1);  // RELATED
  // The row's items name the row texts, which the next show converts into
  // the region.
  EXPECT_EQ(std::string(blk.rows_shown[1].verb, 8), "ACTION  ");
  EXPECT_EQ(std::string(blk.rows_shown[1].text + 4, 4), "POST");
  EXPECT_EQ(std::string(blk.rows_shown[1].text + 37, 7), "RELATED");
  EXPECT_EQ(std::string(blk.rows_shown[0].text, 4), "HERE");
  se_free_screen(&blk);
}

}  // namespace
