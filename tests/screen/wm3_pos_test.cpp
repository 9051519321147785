// Cursor, panning and look-ups over real windows: where a region position
// is drawn, the region under a window position, placing the cursor before
// a show and reading it after a key, panning the logical surface, and the
// item, widget and edit location under a screen position.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "screen/screen_testseam.h"
#include "screen/internal/wm1.h"
#include "screen/internal/wm1_files.h"
#include "screen/internal/wm1_front.h"
#include "screen/internal/wm2_reg.h"
#include "screen/internal/wm2_wnd.h"
#include "screen/internal/wm3_pos.h"
#include "screen/internal/wmfe_script.h"
#include "wm1fixture.h"

namespace {

using namespace wm;
using ::testing::EndsWith;

class WmPos : public WmModelFixture {
 protected:
  // The caller's work files are closed before the model is torn down. The shared fields go back to
  // the values the next test expects, and the screen is reset last.
  void TearDown() override {
    for (ARB* a : files_) FM_CLOSE(a, ARB_CLOSE_SCRATCH);
    com->com_stat_srf = 0;
    com->com_pan_bits = 0;
    com->com_conn = 1;
    WmModelFixture::TearDown();
    scr_reset_for_tests();
  }

  // A region size with row 0 leaves what INIT_WND set. The check is an EXPECT because a function
  // that returns a value cannot use ASSERT, so after a failure the null pointer goes on to the
  // caller.
  static Twnd* attach(Tsrf* s, Pos at, Pos size, uint8_t type = 0, Pos reg = {}) {
    WndDef d;
    INIT_WND(&d, at.row, at.col, size.row, size.col, 0);
    d.scroll_type = type;
    if (reg.row != 0) d.reg_size = reg;
    Twnd* w = WM_ATTACH(&d, s, 2);
    EXPECT_NE(w, nullptr);
    return w;
  }

  // Writes a region after the selected one: `rows` rows (the cell's for
  // scroll types 0 to 2) of printable characters no other region repeats
  // at the same place, with the widgets of `wdgts`.
  Treg* write(Twnd* w, int32_t rows = 0, const std::vector<std::vector<uint8_t>>& wdgts = {}) {
    // A region size of 0 means that the window is a single cell, so its own size is used.
    const Pos cell = w->reg_size.row != 0 ? w->reg_size : w->size;
    // For types 3 and 4 the region's height comes from text_size, which therefore has to be set
    // before the write.
    if (w->scroll_type >= 3) w->text_size = {rows, cell.col};
    const Pos size{w->scroll_type >= 3 ? rows : cell.row, cell.col};
    std::string t;
    // The characters run from '!' through 90 printable codes and hold no blank, which lets a test
    // count drawn cells as those that are not blank. Region 0 starts with '!' and region 1 with
    // 'F', 37 further on. As 37 and 90 share no factor, 90 regions pass before a starting
    // character returns.
    for (int32_t i = 0; i < size.row * size.col; ++i) t += char('!' + (written_ * 37 + i) % 90);
    ++written_;
    ARB* wd = nullptr;
    // The work file is remembered for TearDown and stays open for the rest of the test.
    if (!wdgts.empty()) files_.push_back(wd = caller_work(INIT_MSG_WDGT_FDB, wdgts));
    EXPECT_EQ(wm_write_reg_ex(w, t.c_str(), nullptr, nullptr, wd), 1);
    return w->cur_reg;
  }

  // An item with a run over it in the window's selected region; its handle.
  static uint32_t insert(Twnd* w, const std::vector<uint8_t>& item) {
    EXPECT_EQ(wm_insert_itm(w, item.data(), 0x0040, 0xFFFFFFFFu, 0), 1);
    return wm_find_itm(w, w->cur_reg->handle, get_le32s(item.data() + item_off::row),
                       get_le32s(item.data() + item_off::col));
  }

  std::vector<ARB*> files_;
  int written_ = 0;
};

// ---------------------------------------------------------------- region positions

// Every position reg_to_srf maps shows that region's character on the
// screen the update drew, and every character of the window is reached:
// plain, column-filled, stacked and snaking windows, at the surface's
// corner and away from it; a snaking window's region running on into the
// next column, and one brought into view by scroll_to_pos.
TEST_F(WmPos, ARegionPositionMapsToTheCellWhereItIsDrawn) {
  struct Case {
    const char* name;
    uint8_t type;
    Pos at, size, reg;
    std::vector<int32_t> heights;  // scroll types 3 and 4
    int regions;                   // scroll types 0 to 2
    Pos scroll_to;                 // a position of the last region to bring into view, row 0 none
  };
  const Case cases[] = {
      {"plain window", 0, {3, 5}, {4, 20}, {}, {}, 1, {}},
      {"two columns of cells", 1, {2, 3}, {4, 40}, {2, 20}, {}, 4, {}},
      {"cells row by row", 2, {6, 2}, {4, 40}, {2, 20}, {}, 3, {}},
      {"stacked regions", 3, {5, 10}, {6, 40}, {6, 20}, {3, 2, 4}, 0, {}},
      {"snaking at the corner", 4, {1, 1}, {4, 40}, {4, 20}, {3, 3}, 0, {}},
      {"snaking away from the corner", 4, {4, 6}, {4, 40}, {4, 20}, {3, 3}, 0, {}},
      {"snaking, first region scrolled partly off", 4, {4, 6}, {4, 20}, {4, 20}, {3, 3}, 0, {3, 2}},
  };
  com->com_conn = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty model and an empty screen, and the terminal is attached again
    // before the surface is made. Cells left by an earlier case would otherwise be counted as
    // drawn.
    xwm_reset_for_tests();
    scr_reset_for_tests();
    fe_trm_attach(com->com_trm);
    Tsrf* phys = wm_create_srf(0, 0, 2);
    Twnd* w = attach(phys, c.at, c.size, c.type, c.reg);
    for (int32_t h : c.heights) write(w, h);
    for (int i = 0; i < c.regions; ++i) write(w);
    // Two regions of 3 rows need 6 rows in a window of 4. Bringing row 3 of the second into view
    // scrolls two rows of the first off, which leaves 1 + 3 rows shown.
    if (c.scroll_to.row != 0) {
      Pos out;
      ASSERT_EQ(scroll_to_pos(&out, c.scroll_to, static_cast<Treg*>(list_last(&w->regions))), 1);
    }
    ShowInfo si;
    si.phys = phys;
    upd_scr(si);
    const auto& cells = scr_cells_for_tests();
    int mapped = 0;
    for (auto* g = static_cast<Treg*>(list_first(&w->regions)); g != nullptr; g = static_cast<Treg*>(list_next(&g->link)))
      for (int32_t r = 1; r <= g->size.row; ++r)
        for (int32_t col = 1; col <= g->size.col; ++col) {
          Pos out;
          // A position that is not shown is refused with a zeroed result and not counted. In the
          // scrolled case 80 of the 120 positions remain.
          if (!reg_to_srf(&out, {r, col}, g)) {
            EXPECT_EQ(out, (Pos{0, 0}));
            continue;
          }
          ++mapped;
          // This is an ASSERT because the next line uses the position as an index into the screen.
          ASSERT_TRUE(out.row >= 1 && out.row <= 21 && out.col >= 1 && out.col <= 80) << r << "," << col;
          EXPECT_EQ(cells[size_t(out.row - 1)][size_t(out.col - 1)].ch, g->text[size_t((r - 1) * g->size.col + col - 1)])
              << "region row " << r << " column " << col << " at " << out.row << "," << out.col;
        }
    // Comparing characters proves that a mapped position is right but not that every cell was
    // reached. Equal counts close that gap: an unreached cell would make the drawn count larger,
    // and two positions on one cell the mapped count.
    int drawn = 0;
    for (int32_t r = c.at.row; r < c.at.row + c.size.row; ++r)
      for (int32_t col = c.at.col; col < c.at.col + c.size.col; ++col)
        if (cells[size_t(r - 1)][size_t(col - 1)].ch != ' ') ++drawn;
    EXPECT_EQ(mapped, drawn);
    EXPECT_GT(drawn, 0);
  }
}

TEST_F(WmPos, ARegionWithoutACellOrARowNotShownHasNoPlace) {
  Tsrf* phys = wm_create_srf(0, 0, 2);
  Twnd* one = attach(phys, {1, 1}, {4, 20}, 1, {2, 20});
  for (int i = 0; i < 3; ++i) write(one);
  // The window has two cells of two rows, so the third region is linked but has no cell, and its
  // column number is 0.
  Treg* third = static_cast<Treg*>(list_last(&one->regions));
  ASSERT_EQ(third->across, 0);
  Twnd* snake = attach(phys, {5, 30}, {4, 20}, 4, {4, 20});
  write(snake, 3);
  Treg* cut = write(snake, 3);  // one row shown in the last column
  struct Case {
    const char* name;
    const Treg* g;
    Pos p;
  } const cases[] = {{"no cell", third, {1, 1}}, {"past the last column's bottom", cut, {2, 1}}, {"null", nullptr, {1, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The result starts with values no case expects, so the zeros afterwards show that the refusal
    // cleared it.
    Pos out{9, 9};
    EXPECT_EQ(reg_to_srf(&out, c.p, c.g), 0);
    EXPECT_EQ(out, (Pos{0, 0}));
  }
  // Brought into view, a full window drops its first region and the third
  // takes the last cell.
  Pos out;
  // With the first region dropped, the third takes window rows 3 and 4. Its row 2 is then row 4,
  // and the window stands at the surface's corner, so the surface position is also (4, 5).
  EXPECT_EQ(scroll_to_pos(&out, {2, 5}, third), 1);
  EXPECT_EQ(one->reg_count, 2);
  EXPECT_EQ(out, (Pos{4, 5}));
}

// ---------------------------------------------------------------- regions under a window position

TEST_F(WmPos, FindWregStepsThroughTheCellsToTheRegionUnderThePosition) {
  struct Case {
    const char* name;
    uint8_t type;
    Pos size, reg;
    std::vector<int32_t> heights;  // scroll types 3 and 4; else `regions` of the cell's size
    int regions;
    uint16_t current;  // 0: as the writes leave it
    Pos p;
    int found;
    uint16_t no;
    // The position inside the region, counted from 1. In the snaking case the second region has
    // row 1 at the foot of the first column and rows 2 and 3 at the top of the next, so window
    // position (2, 23) is its row 3, column 3.
    Pos in;
  };
  const Case cases[] = {
      {"type 1, right to the second column", 1, {4, 40}, {2, 20}, {}, 4, 1, {1, 25}, 1, 3, {1, 5}},
      {"type 1, down its column", 1, {4, 40}, {2, 20}, {}, 4, 1, {4, 2}, 1, 2, {2, 2}},
      {"type 1, back left and up", 1, {4, 40}, {2, 20}, {}, 4, 4, {1, 1}, 1, 1, {1, 1}},
      {"type 1, in no cell", 1, {5, 40}, {2, 20}, {}, 4, 1, {5, 3}, 0, 0, {}},
      {"type 2, up always", 2, {4, 40}, {2, 20}, {}, 4, 4, {1, 30}, 1, 2, {1, 10}},
      {"type 2, down always", 2, {4, 40}, {2, 20}, {}, 4, 1, {3, 25}, 1, 4, {1, 5}},
      {"type 3, down its column", 3, {6, 40}, {6, 20}, {3, 2, 4}, 0, 1, {4, 5}, 1, 2, {1, 5}},
      {"type 3, a step down into another column fails", 3, {6, 40}, {6, 20}, {3, 2, 4}, 0, 2, {6, 5}, 0, 0, {}},
      {"type 3, right to the next column", 3, {6, 40}, {6, 20}, {3, 2, 4}, 0, 1, {2, 22}, 1, 3, {2, 2}},
      {"type 4, a region continuing in the next column", 4, {4, 40}, {4, 20}, {3, 3}, 0, 0, {2, 23}, 1, 2, {3, 3}},
      {"type 4, the same region in its own column", 4, {4, 40}, {4, 20}, {3, 3}, 0, 0, {4, 7}, 1, 2, {1, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    xwm_reset_for_tests();
    Tsrf* phys = wm_create_srf(0, 0, 2);
    Twnd* w = attach(phys, {3, 3}, c.size, c.type, c.reg);
    for (int32_t h : c.heights) write(w, h);
    for (int i = 0; i < c.regions; ++i) write(w);
    if (c.current != 0) {
      // Selecting a number does not move the current region by itself, so SET_CUR_REG has to
      // follow before the search.
      w->sel_no = c.current;
      ASSERT_EQ(SET_CUR_REG(w), 1);
    }
    RegHit hit;
    ASSERT_EQ(find_wreg(&hit, c.p, w), c.found);
    if (c.found == 0) continue;
    EXPECT_EQ(hit.no, c.no);
    EXPECT_EQ(hit.reg, find_treg(w, c.no));
    EXPECT_EQ(hit.pos, c.in);
  }
}

// The first region of a snaking window scrolled partly off: a window row
// is a region row moved down by the rows scrolled off.
TEST_F(WmPos, APartlyScrolledFirstRegionCountsTheRowsScrolledOff) {
  Tsrf* phys = wm_create_srf(0, 0, 2);
  Twnd* w = attach(phys, {1, 1}, {4, 20}, 4, {4, 20});
  Treg* first = write(w, 3);
  Treg* second = write(w, 3);
  Pos out;
  ASSERT_EQ(scroll_to_pos(&out, {3, 1}, second), 1);
  // One of three rows is visible, so two are scrolled off and window row 1 is region row 1 + 2 =
  // 3.
  ASSERT_EQ(first->vis, 1);
  w->sel_no = 1;
  ASSERT_EQ(SET_CUR_REG(w), 1);
  RegHit hit;
  ASSERT_EQ(find_wreg(&hit, {1, 4}, w), 1);
  EXPECT_EQ(hit.reg, first);
  EXPECT_EQ(hit.pos, (Pos{3, 4}));
  EXPECT_EQ(reg_to_srf(&out, {2, 1}, first), 0);  // scrolled off
}

// ---------------------------------------------------------------- panning

class WmPan : public WmPos {
 protected:
  void SetUp() override {
    WmPos::SetUp();
    phys_ = wm_create_srf(0, 0, 2);   // 21 x 80
    log_ = wm_create_srf(40, 120, 2);
    attach(log_, {2, 3}, {29, 98});   // lowest edge 30, rightmost 100
    attach(log_, {1, 1}, {5, 5});
    si_.phys = phys_;
    si_.log = log_;
  }
  Tsrf* phys_ = nullptr;
  Tsrf* log_ = nullptr;
  ShowInfo si_;
};

// Jumping to the bottom gives 21 - 30 - 1 = -10, and to the right 80 - 100 - 1 = -21, which leaves
// one line or column beyond the edge. Pages are 12 rows and 40 columns. Moves up and left stop at
// 0, but a page down from -5 reaches -17, past the -10 of the jump.
TEST_F(WmPan, EveryPanKeyFromAFewOrigins) {
  struct Case {
    uint8_t bits;
    Pos from;
    int32_t key;
    Pos to;
  };
  const Case cases[] = {
      {1, {-5, -7}, 10000, {0, -7}},     {1, {0, 0}, 10001, {-10, 0}},     {1, {-5, -7}, 10002, {-5, 0}},
      {1, {0, 0}, 10003, {0, -21}},      {1, {-5, -7}, 10004, {-4, -7}},   {1, {0, 0}, 10004, {0, 0}},
      {1, {-5, -7}, 10005, {0, -7}},     {1, {-20, 0}, 10005, {-8, 0}},    {1, {-5, -7}, 10006, {-6, -7}},
      {1, {-5, -7}, 10007, {-17, -7}},   {1, {-5, -7}, 10008, {-5, -6}},   {1, {0, 0}, 10008, {0, 0}},
      {1, {-5, -7}, 10009, {-5, 0}},     {1, {-5, -50}, 10009, {-5, -10}}, {1, {-5, -7}, 10010, {-5, -8}},
      {1, {-5, -7}, 10011, {-5, -47}},   {1, {-5, -7}, 10012, {-5, -7}},
      // Vertical panning off keeps the row, not the column.
      {3, {-5, -7}, 10001, {-5, -7}},    {3, {-5, -7}, 10007, {-5, -7}},   {3, {-5, -7}, 10011, {-5, -47}},
      {3, {-5, -7}, 10000, {-5, -7}},
      // Panning off: nothing moves.
      {0, {-5, -7}, 10000, {-5, -7}},    {0, {-5, -7}, 10011, {-5, -7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.key << " bits " << int(c.bits) << " from " << c.from.row << ","
                                    << c.from.col);
    com->com_pan_bits = c.bits;
    // The origin is set directly, so a case does not depend on where the one before it ended.
    log_->origin = c.from;
    EXPECT_EQ(pan_scr(&si_, c.key), 1);
    EXPECT_EQ(log_->origin, c.to);
  }
  // The last cases left panning off, so it is switched on again before the unknown key is tried.
  com->com_pan_bits = 1;
  EXPECT_THAT(fault_of([&] { EXPECT_EQ(pan_scr(&si_, 10013), 0); }), EndsWith("pan_scr() - unexpected case switch"));
}

TEST_F(WmPan, CanPanSaysWhetherAnEdgeIsReached) {
  com->com_pan_bits = 1;
  struct Case {
    const char* name;
    // The origin carries over from case to case, so each list opens with two jumps to fixed edges.
    // The third then moves one row and one column away, to (-1, -1), where every direction is
    // open.
    std::vector<int32_t> keys;
    int up, down, left, right;
  };
  const Case cases[] = {
      {"at the top left", {10000, 10002}, 0, 1, 0, 1},
      {"at the bottom right", {10001, 10003}, 1, 0, 1, 0},
      {"a row and a column in", {10000, 10002, 10006, 10010}, 1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int32_t k : c.keys) ASSERT_EQ(pan_scr(&si_, k), 1);
    EXPECT_EQ(wm_can_pan(&si_, 0), c.up);
    EXPECT_EQ(wm_can_pan(&si_, 1), c.down);
    EXPECT_EQ(wm_can_pan(&si_, 2), c.left);
    EXPECT_EQ(wm_can_pan(&si_, 3), c.right);
    EXPECT_EQ(wm_can_pan(&si_, 4), 1);
  }
  // When either surface is missing there is no edge to compare with, and the answer is 1.
  ShowInfo none = si_;
  none.phys = nullptr;
  EXPECT_EQ(wm_can_pan(&none, 0), 1);
  none = si_;
  none.log = nullptr;
  EXPECT_EQ(wm_can_pan(&none, 3), 1);
}

// ---------------------------------------------------------------- the cursor before a show

class WmCursor : public WmPos {
 protected:
  void SetUp() override {
    WmPos::SetUp();
    phys_ = wm_create_srf(0, 0, 2);
    log_ = wm_create_srf(40, 120, 2);
    stat_ = wm_create_srf(3, 80, 2);
    com->com_stat_srf = stat_->handle;
    pw_ = attach(phys_, {3, 5}, {5, 20});
    write(pw_);
    lw_ = attach(log_, {10, 30}, {8, 30});
    write(lw_);
    sw_ = attach(stat_, {1, 1}, {1, 80});
    write(sw_);
    si_.phys = phys_;
    si_.log = log_;
  }
  Tsrf *phys_ = nullptr, *log_ = nullptr, *stat_ = nullptr;
  Twnd *pw_ = nullptr, *lw_ = nullptr, *sw_ = nullptr;
  ShowInfo si_;
};

// A region position is added to its window's start less one: (2, 3) in the window at (3, 5) is (4,
// 7). A logical one also gets the origin: (10, 30) panned by (-2, -3) is (8, 27). Type 6 works the
// other way round, keeping the physical cursor at (5, 5) and moving the origin to (5 - 20, 5 -
// 50).
TEST_F(WmCursor, PosPlacesEachCursorType) {
  struct Case {
    const char* name;
    uint8_t type;
    char wnd;        // 'p', 'l', 's' or 0
    Pos given;       // the cursor field the type reads
    Pos origin;      // of the logical surface before
    // The third entry's row is the upper landing row, and the fourth's, when negative, counts back
    // from the bottom: 21 - 2 = 19. Logical row 30 lands there with the origin at 19 - 30 = -11,
    // and row 5 coming from above lands on row 3 with 3 - 5 = -2.
    Pos view[4];
    Pos cursor;      // the show request's
    uint8_t type_after;
    Pos origin_after;
  };
  const Case cases[] = {
      {"2: a region of the physical surface", 2, 'p', {2, 3}, {}, {}, {4, 7}, 4, {}},
      {"1: a region of the logical surface", 1, 'l', {1, 1}, {}, {}, {10, 30}, 4, {}},
      {"1: of the logical surface panned", 1, 'l', {1, 1}, {-2, -3}, {}, {8, 27}, 4, {-2, -3}},
      {"3: the status window", 3, 's', {1, 10}, {}, {}, {22, 10}, 7, {}},
      {"4: physical", 4, 0, {6, 9}, {}, {}, {6, 9}, 4, {}},
      {"5: in view", 5, 0, {15, 40}, {-2, 0}, {{1, 1}, {0, 0}, {3, 1}, {-2, 0}}, {13, 40}, 4, {-2, 0}},
      {"5: below the band lands on the lower landing row", 5, 0, {30, 10}, {}, {{1, 1}, {0, 0}, {3, 1}, {-2, 0}},
       {19, 10}, 4, {-11, 0}},
      {"5: above the band lands on the upper landing row", 5, 0, {5, 10}, {-20, 0},
       {{1, 1}, {0, 0}, {3, 1}, {-2, 0}}, {3, 10}, 4, {-2, 0}},
      {"5: right of the screen", 5, 0, {5, 100}, {}, {{1, 1}, {0, 0}, {3, 1}, {-2, 0}}, {5, 80}, 4, {0, -20}},
      {"6: the logical origin follows", 6, 0, {20, 50}, {}, {}, {5, 5}, 4, {-15, -45}},
      {"7: the status surface", 7, 0, {2, 5}, {}, {}, {23, 5}, 7, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShowInfo si = si_;
    // The request is a fresh copy for each case, but the surfaces are shared and the call changes
    // them, so the origin and the cursor are put back by hand.
    log_->origin = c.origin;
    log_->cursor = {4, 4};
    std::copy(std::begin(c.view), std::end(c.view), si.view);
    si.phys_cursor = {5, 5};
    si.cursor_wnd = c.wnd == 'p' ? pw_ : c.wnd == 'l' ? lw_ : c.wnd == 's' ? sw_ : nullptr;
    // The region types take the selected region of the cursor window, so one has to be selected.
    if (si.cursor_wnd != nullptr) si.cursor_wnd->sel_no = 1;
    switch (c.type) {
      case 1: si.reg_pos1 = c.given; break;
      case 2: si.reg_pos2 = c.given; break;
      case 3: si.wnd_pos = c.given; break;
      case 4: si.phys_cursor = c.given; break;
      case 5:
      case 6: si.log_cursor = c.given; break;
      case 7: si.stat_cursor = c.given; break;
    }
    Pos cursor;
    ASSERT_EQ(pos(&si, &cursor, c.type), 1);
    EXPECT_EQ(cursor, c.cursor);
    EXPECT_EQ(si.cursor_type, c.type_after);
    EXPECT_EQ(log_->origin, c.origin_after);
    EXPECT_EQ(phys_->cursor, c.cursor);
    if (c.type_after == 7) {
      // The cursor was preset to (4, 4), so zeros here show that moving to the status surface
      // cleared it.
      EXPECT_EQ(log_->cursor, (Pos{0, 0}));
    }
  }
  // Type 0 leaves everything as it stands.
  ShowInfo si = si_;
  Pos cursor{7, 7};
  EXPECT_EQ(pos(&si, &cursor, 0), 1);
  EXPECT_EQ(cursor, (Pos{7, 7}));
}

// The refusals cover what the region types need, a window on the right surface with a region in
// it, and what the logical types need, a logical surface.
TEST_F(WmCursor, PosRefusesWhatItCannotPlace) {
  Twnd* elsewhere = attach(wm_create_srf(0, 0, 2), {1, 1}, {2, 2});
  write(elsewhere);
  Twnd* empty = attach(phys_, {10, 10}, {2, 2});
  struct Case {
    const char* name;
    uint8_t type;
    Twnd* w;
    bool log;
    const char* fault;
  };
  const Case cases[] = {
      {"no cursor window", 2, nullptr, true, "pos() - invalid curs_reg"},
      {"a window of another surface", 1, elsewhere, true, "pos()- invalid surface"},
      {"no region", 3, empty, true, "pos() - bad reg_no"},
      {"type 5 without a logical surface", 5, nullptr, false, "position - invalid logical surface"},
      {"type 6 without a logical surface", 6, nullptr, false, "position - invalid logical surface"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShowInfo si = si_;
    si.cursor_wnd = c.w;
    if (!c.log) si.log = nullptr;
    Pos cursor;
    EXPECT_THAT(fault_of([&] { EXPECT_EQ(pos(&si, &cursor, c.type), 0); }), EndsWith(c.fault));
  }
}

// ---------------------------------------------------------------- the cursor after a key

TEST_F(WmCursor, UpdPosReadsWhatLiesUnderTheCursor) {
  ShowInfo si = si_;
  log_->origin = {-1, 0};
  write(pw_);  // a second region replaces the first
  insert(pw_, item_rec(2, 3, 6));
  reset_srf(si);
  struct Case {
    const char* name;
    Pos cursor, limited;
    uint8_t type;
    Pos phys, log, stat;
    Twnd* w;
    // The second field is the position in the region, the first is where the item under the cursor
    // begins. Screen (4, 9) is region (2, 5), inside the item that starts at (2, 3), and beside an
    // item the first field is zero.
    Pos wnd, reg2, reg1;
    uint16_t sel;
  };
  const Case cases[] = {
      {"on an item of the physical surface", {4, 9}, {4, 9}, 4, {4, 9}, {5, 9}, {}, pw_, {2, 5}, {2, 5}, {2, 3}, 1},
      {"on a blank part of that window", {6, 9}, {6, 9}, 4, {6, 9}, {7, 9}, {}, pw_, {4, 5}, {4, 5}, {}, 1},
      {"on the logical surface", {10, 31}, {10, 31}, 5, {10, 31}, {11, 31}, {}, lw_, {2, 2}, {2, 2}, {}, 1},
      {"on the background", {20, 5}, {20, 5}, 5, {20, 5}, {21, 5}, {}, nullptr, {}, {}, {}, 0},
      {"on the status line", {22, 10}, {22, 10}, 7, {}, {}, {1, 10}, sw_, {1, 10}, {1, 10}, {}, 1},
      {"off the screen", {30, 100}, {24, 80}, 7, {}, {}, {3, 80}, nullptr, {}, {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShowInfo s = si;
    s.cursor_wnd = sw_;
    // Old values are planted in the window and its positions, so the zeros expected on the
    // background prove that they were cleared.
    s.wnd_pos = s.reg_pos1 = s.reg_pos2 = {9, 9};
    Pos cursor = c.cursor;
    ASSERT_EQ(upd_pos(&s, &cursor), 1);
    EXPECT_EQ(cursor, c.limited);
    EXPECT_EQ(s.cursor_type, c.type);
    EXPECT_EQ(s.phys_cursor, c.phys);
    EXPECT_EQ(s.log_cursor, c.log);
    EXPECT_EQ(s.stat_cursor, c.stat);
    EXPECT_EQ(s.cursor_wnd, c.w);
    EXPECT_EQ(s.wnd_pos, c.wnd);
    EXPECT_EQ(s.reg_pos2, c.reg2);
    EXPECT_EQ(s.reg_pos1, c.reg1);
    if (c.w != nullptr) {
      EXPECT_EQ(c.w->sel_no, c.sel);
    }
  }
  EXPECT_THAT(fault_of([] { EXPECT_EQ(wm_locate(nullptr, nullptr, nullptr), 0); }), EndsWith("wm_locate() - bad tsrf"));
}

// ---------------------------------------------------------------- items, widgets and edit locations

TEST_F(WmCursor, TheItemUnderAScreenPosition) {
  // Three items of different types are inserted because the typed bytes depend on the type: digits
  // before and after the point for the number, the alignment for the text, and the two ends of the
  // part shown for the date.
  ShowInfo si = si_;
  std::vector<uint8_t> num = item_rec(3, 4, 8);
  uint8_t* c = num.data() + item_off::cnv;
  c[cnv_off::type] = 5;
  c[cnv_off::num_int_dig] = 6;
  c[cnv_off::num_dec] = 2;
  uint8_t value[8] = {};
  // The record holds a handle for the value's address, not the address itself. The handle is
  // released at the end of the test, and the buffer has to live until then.
  const uint32_t vh = cv_addr_put(value);
  put_le32(c + cnv_off::int_addr, vh);
  const uint32_t numh = insert(pw_, num);
  std::vector<uint8_t> alp = item_rec(1, 2, 5);
  alp[item_off::cnv + cnv_off::type] = 1;
  alp[item_off::cnv + cnv_off::alp_align] = kAlignRight;
  const uint32_t alph = insert(pw_, alp);
  std::vector<uint8_t> date = item_rec(5, 1, 10);
  date[item_off::cnv + cnv_off::type] = 3;
  date[item_off::cnv + cnv_off::dat_hi] = 1;
  date[item_off::cnv + cnv_off::dat_lo] = 3;
  insert(pw_, date);
  reset_srf(si);
  // The physical window begins at (3, 5): its region row r, column c is
  // screen (r + 2, c + 4).
  ItemInfo v;
  // Column 12 lies in the middle of the item, which covers columns 8 to 15. The result still gives
  // the item's start, (3 + 2, 4 + 4) = (5, 8).
  ASSERT_EQ(wm_get_itm({5, 12}, &v, false), 1);
  EXPECT_EQ(v.scr, (Pos{5, 8}));
  EXPECT_EQ(v.disp, (Pos{1, 8}));
  EXPECT_EQ(v.value, vh);
  EXPECT_EQ(v.disp_len, 8);
  EXPECT_EQ(v.type, 5);
  EXPECT_EQ(std::vector<uint8_t>(v.typed, v.typed + 4), (std::vector<uint8_t>{0, 6, 2, 0}));
  EXPECT_EQ(v.widget, 0u);
  EXPECT_EQ(v.item, numh);
  // With the last argument true, the value field carries the item's own handle in place of the
  // handle of its value.
  ASSERT_EQ(wm_get_itm({5, 12}, &v, true), 1);
  EXPECT_EQ(v.value, numh);
  ASSERT_EQ(wm_get_itm({3, 10}, &v, false), 1);
  EXPECT_EQ(v.item, alph);
  EXPECT_EQ(std::vector<uint8_t>(v.typed, v.typed + 4), (std::vector<uint8_t>{kAlignRight, 0, 0, 0}));
  ASSERT_EQ(wm_get_itm({7, 5}, &v, false), 1);
  EXPECT_EQ(std::vector<uint8_t>(v.typed, v.typed + 4), (std::vector<uint8_t>{0, 1, 3, 0}));
  // The 40 bytes of the item information.
  ItemInfo g;
  g.scr = {5, 8};
  g.disp = {2, 30};
  g.value = 0x11223344;
  g.disp_len = 60;
  g.type = 5;
  g.typed[1] = 6;
  g.typed[2] = 2;
  g.widget = 0x55;
  g.item = 0x66;
  uint8_t b[kItemInfoSize];
  // The numbers are written low byte first, so 0x11223344 becomes 44 33 22 11. The length takes
  // two bytes and the type one, so the four typed bytes start at offset 23. One zero byte follows
  // them before the widget, and four zero bytes close the record.
  item_info_put(b, g);
  const std::vector<uint8_t> golden = {5, 0, 0, 0, 8, 0, 0, 0, 2, 0, 0, 0, 30, 0, 0, 0, 0x44, 0x33, 0x22, 0x11,
                                       60, 0, 5, 0, 6, 2, 0, 0, 0x55, 0, 0, 0, 0x66, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(b, b + kItemInfoSize), golden);
  const ItemInfo back = item_info_get(b);
  EXPECT_EQ(back.scr, g.scr);
  EXPECT_EQ(back.value, g.value);
  EXPECT_EQ(back.item, g.item);
  // Nothing there.
  struct Case {
    const char* name;
    Pos p;
  } const none[] = {{"a blank part of the window", {4, 5}},
                    {"the background", {15, 2}},
                    {"row 32767", {32767, 5}},
                    {"column 32767", {5, 32767}}};
  for (const Case& n : none) {
    SCOPED_TRACE(n.name);
    EXPECT_EQ(wm_get_itm(n.p, &v, false), 0);
  }
  cv_addr_release(vh);
}

// The count runs from the position to the last column the user can see. The item covers screen
// columns 19 to 24, but the other window hides 22 to 24, so typing at column 19 has 3 places and
// at column 21 has 1.
TEST_F(WmCursor, TheEditLocationBoundsTheTyping) {
  ShowInfo si = si_;
  // An item at the window's right edge, partly covered by another window.
  const uint32_t h = insert(pw_, item_rec(2, 15, 6));
  Twnd* over = attach(phys_, {4, 22}, {1, 3});
  write(over);
  reset_srf(si);
  struct Case {
    const char* name;
    Pos p;
    int found;
    int32_t count;
    size_t at;  // offset in the region text
  } const cases[] = {
      {"the item's first column", {4, 19}, 1, 3, 1 * 20 + 14},  // the other window begins at column 22
      {"its second column", {4, 20}, 1, 2, 1 * 20 + 15},
      {"its last visible column", {4, 21}, 1, 1, 1 * 20 + 16},
      {"left of it", {4, 18}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditLoc e;
    ASSERT_EQ(wm_get_ed(c.p, &e), c.found);
    if (c.found == 0) continue;
    EXPECT_EQ(e.count, c.count);
    // The pointer leads into the region's own text, not into a copy. Row 2 of a region 20 columns
    // wide starts at offset 20, and column 15 is 14 further on.
    EXPECT_EQ(e.text, pw_->cur_reg->text.data() + c.at);
    EXPECT_EQ(e.flag, h);
  }
  // Setting the flag asks for the item's conversion.
  EditLoc e;
  ASSERT_EQ(wm_get_ed({4, 19}, &e), 1);
  EXPECT_EQ(wm_read_itm(h)[item_off::cnv_flag], 0);
  // The flag found with the location is the item's handle, and passing it back changes the item's
  // conversion flag from 0 to 1.
  wm_set_pending(e.flag);
  EXPECT_EQ(wm_read_itm(h)[item_off::cnv_flag], 1);
  EXPECT_THAT(fault_of([] {
              EditLoc x;
              EXPECT_EQ(wm_get_ed({0, 0}, &x), 0);
            }),
            EndsWith("wm_get_ed() - missing trect"));
}

// A widget is found by its first position and no other. The item starts at the same place but is 5
// columns wide, so one column to the right the item is still found while the widget is not.
TEST_F(WmCursor, TheWidgetThatBeginsAtAScreenPosition) {
  ShowInfo si = si_;
  Twnd* w = attach(phys_, {12, 40}, {3, 20});
  write(w, 0, {wdgt_rec(2, 4, 3, 1)});
  // Region row 2, column 4 of a window at (12, 40) is screen (13, 43), the position used for both
  // the item and the widget.
  insert(w, item_rec(2, 4, 5));
  reset_srf(si);
  uint8_t out[kWdgtDefSize] = {};
  ASSERT_EQ(wm_get_wdgt({13, 43}, out), 1);
  EXPECT_EQ(get_le32(out + 4), 2u);
  EXPECT_EQ(get_le32(out + 8), 4u);
  EXPECT_EQ(out[520], 3);
  ItemInfo v;
  ASSERT_EQ(wm_get_itm({13, 43}, &v, false), 1);
  EXPECT_EQ(v.widget, w->cur_reg->handle);
  ASSERT_EQ(wm_get_itm({13, 44}, &v, false), 1);
  EXPECT_EQ(v.widget, 0u);  // the widget begins one column left
  EXPECT_EQ(wm_get_wdgt({13, 44}, out), 0);
  EXPECT_EQ(wm_get_wdgt({32767, 1}, out), 0);
  // Row 0 is a fault, while a position far beyond the screen just finds nothing.
  EXPECT_THAT(fault_of([&] { EXPECT_EQ(wm_get_wdgt({0, 1}, out), 0); }), EndsWith("wm_get_wdgt() - missing trect"));
}

// The cursor field is chosen by the type: 5 reads the logical one, 4 the physical one, and 3 is a
// fault. The item starts at logical (12, 31) and is 4 columns wide, so column 33 is on it and
// column 36 is not.
TEST_F(WmCursor, FindTitmTakesTheCursorOfTheCursorType) {
  const uint32_t h = insert(lw_, item_rec(3, 2, 4));
  struct Case {
    const char* name;
    uint8_t type;
    Pos cursor;
    uint32_t item;
    Twnd* w;
  } const cases[] = {
      {"logical, on the item", 5, {12, 33}, h, lw_},
      {"logical, beside it", 5, {12, 36}, 0, nullptr},
      {"physical, no item", 4, {4, 6}, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShowInfo si = si_;
    si.cursor_type = c.type;
    (c.type == 5 ? si.log_cursor : si.phys_cursor) = c.cursor;
    // The window is preset to an unrelated one. Beside the item the call has to clear it, even
    // though the position still lies inside the logical window.
    Twnd* w = sw_;
    EXPECT_EQ(find_titm(&si, &w), c.item);
    EXPECT_EQ(w, c.w);
  }
  ShowInfo si = si_;
  si.cursor_type = 3;
  Twnd* w;
  EXPECT_THAT(fault_of([&] { EXPECT_EQ(find_titm(&si, &w), 0u); }), EndsWith("find_titm() - unexpected case switch"));
}

// ---------------------------------------------------------------- region rows and a process's cursor

TEST_F(WmPos, RegRowOfTheTopWindowOfTheLogicalSurface) {
  Tsrf* log = wm_create_srf(40, 120, 2);
  ShowInfo si;
  si.log = log;
  EXPECT_EQ(wm_get_reg_row(&si, 1), 0);  // no window
  Twnd* scrolling = attach(log, {1, 1}, {6, 20}, 1, {2, 20});
  for (int i = 0; i < 3; ++i) write(scrolling);
  struct Case {
    uint16_t n;
    int32_t row;
  } const cases[] = {{1, 1}, {2, 3}, {3, 5}, {4, 0}, {0, 0}};
  for (const Case& c : cases) EXPECT_EQ(wm_get_reg_row(&si, c.n), c.row) << c.n;
  Twnd* plain = attach(log, {10, 1}, {2, 20});
  write(plain);
  EXPECT_EQ(wm_get_reg_row(&si, 1), 0);  // the top window does not scroll
  // Taking the plain window off the surface makes the scrolling one the top again, so its rows can
  // be found as before.
  wm_detach(plain, false);
  EXPECT_EQ(wm_get_reg_row(&si, 2), 3);
  si.log = nullptr;
  EXPECT_EQ(wm_get_reg_row(&si, 1), 0);
}

// Type 2 is kept as the cursor type, while 1 and 7 store their position and leave the type at 0.
// Other types, such as 4, are a fault.
TEST_F(WmPos, SetSaveAndRestoreTheCursorOfAProcess) {
  ShowInfo si;
  struct Case {
    uint8_t type;
    Pos p;
    uint8_t type_after;
    Pos reg2, reg1, stat;
  } const cases[] = {
      {2, {3, 4}, 2, {3, 4}, {}, {}},
      {1, {5, 6}, 0, {}, {5, 6}, {}},
      {7, {1, 9}, 0, {}, {}, {1, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.type));
    ShowInfo s;
    ASSERT_EQ(set_curs_pos(c.type, c.p, &s), 1);
    EXPECT_EQ(s.cursor_type, c.type_after);
    EXPECT_EQ(s.reg_pos2, c.reg2);
    EXPECT_EQ(s.reg_pos1, c.reg1);
    EXPECT_EQ(s.stat_cursor, c.stat);
  }
  EXPECT_THAT(fault_of([&] { EXPECT_EQ(set_curs_pos(4, {1, 1}, &si), 0); }), EndsWith("set_curs_pos() - bad type 4"));
  Tsrf* phys = wm_create_srf(0, 0, 2);
  Twnd* w = attach(phys, {1, 1}, {6, 20}, 1, {2, 20});
  for (int i = 0; i < 3; ++i) write(w);
  si.reg_pos2 = {2, 7};
  w->sel_no = 2;
  CursSave saved;
  save_curs_pos(&si, w, &saved);
  // Position, type and selection are all changed between saving and restoring, so each value
  // checked below must come from the restore.
  si.reg_pos2 = {1, 1};
  si.cursor_type = 5;
  w->sel_no = 3;
  restore_curs_pos(&si, w, saved);
  EXPECT_EQ(si.reg_pos2, (Pos{2, 7}));
  // The restored position is the one that type 2 reads, and the restore sets that type along with
  // it.
  EXPECT_EQ(si.cursor_type, 2);
  EXPECT_EQ(w->sel_no, 2);
}

}  // namespace
