// A line shown near the middle of the statement window: where the top
// and the cursor row land for lines at the head, the middle and the end of
// long and short lists, and the area rebuilt on the window manager.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "designer/se.h"
#include "filemgr/filemgr_testseam.h"
#include "filemgr/descriptors.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "screen/screen_testseam.h"
#include "screen/screen.h"
#include "support/screen_record.h"

namespace {

SeRec center_rec(uint32_t n) {
  SeRec r{};
  se_stmt_init(r.data(), SeStmtOwner{});
  put_le16(r.data() + kStmtOpcode, 45);  // a comment
  put_le32(r.data() + kStmtSeq, n);
  const std::string t = "LINE " + std::to_string(n);
  std::memcpy(r.data() + kStmtOperands, t.data(), t.size());
  return r;
}

std::vector<SeRec> center_set(uint32_t n) {
  std::vector<SeRec> v;
  for (uint32_t i = 1; i <= n; ++i) v.push_back(center_rec(i));
  return v;
}

// 18 statement rows, the middle row the tenth (row 11).
TEST(SeCenter, TopAndRowByPlace) {
  struct Case {
    uint32_t lines, line;
    size_t top;
    int row;
    bool at_end;
  };
  const Case cases[] = {
      {40, 30, 21, 11, false},  // the middle: nine lines above it
      {40, 3, 1, 4, false},     // near the head: the top stays on line 1
      {40, 10, 1, 11, false},   // exactly on the middle row
      {40, 11, 2, 11, false},
      {40, 39, 30, 11, true},   // a line follows: still the middle
      {40, 40, 24, 18, true},   // the last: the window full up to "[END]"
      {5, 5, 2, 5, true},       // a short list: the top moves one forward
      {5, 2, 1, 3, true},
      {1, 1, 1, 2, true},       // one line stays on the first row
  };
  for (const Case& c : cases) {
    SeEditBlk blk;
    blk.rows = 18;
    se_load(&blk, center_set(c.lines), 0);
    se_center_around_line(&blk, se_line_at(blk, c.line));
    EXPECT_EQ(se_top_no(blk), c.top) << c.lines << " lines, line " << c.line;
    EXPECT_EQ(blk.row, c.row) << c.lines << " lines, line " << c.line;
    EXPECT_EQ(blk.at_end, c.at_end) << c.lines << " lines, line " << c.line;
    EXPECT_EQ(se_line_at(blk, se_top_no(blk) + size_t(blk.row - 2)), se_line_at(blk, c.line));
  }
}

// On the screen the area is rebuilt from the new top: the cursor row shows
// the line.
TEST(SeCenter, RebuildsTheArea) {
  com_fill();
  com->com_conn = 1;
  com->com_scr_rows = com->com_act_rows = 24;
  com->com_scr_cols = com->com_act_cols = 80;
  if (fms_table(FMS_TYPE_MM) == nullptr) fms_init();
  screen_standin_reset();
  wm::xwm_reset_for_tests();
  mmfile_reset_for_tests();
  SeEditReq req;
  std::memset(req.owner, ' ', 30);
  std::memcpy(req.owner, "ORDERS", 6);
  std::memcpy(req.ap, "0XY", 3);
  std::memcpy(req.ver, "01", 2);
  req.type = 2;
  req.ep = 1;
  {
    SeEditBlk blk;
    ASSERT_EQ(se_build_screen(&blk, req), SE_RES_OK);
    se_load(&blk, center_set(40), 0);
    asm_scr(&blk);
    se_center_around_line(&blk, se_line_at(blk, 30));
    // One region a statement row.
    wm::Twnd* w = wm::wnd_handles().get(blk.wnd[SE_WND_STMT]);
    auto row_text = [&](int n) {
      wm::Treg* g = wm::find_treg(w, uint16_t(n));
      return g != nullptr ? g->text : std::string("<no region>");
    };
    EXPECT_NE(row_text(1).find("LINE 21"), std::string::npos) << row_text(1);
    EXPECT_NE(row_text(blk.row - 1).find("LINE 30"), std::string::npos) << row_text(blk.row - 1);
    se_free_screen(&blk);
  }
  screen_standin_reset();
  wm::xwm_reset_for_tests();
  mmfile_reset_for_tests();
}

}  // namespace
