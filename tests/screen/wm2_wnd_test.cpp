// Surfaces, windows and regions: placing a window, the counts of its cells,
// where each scroll type puts its regions, dropping regions from a full
// window, deleting regions, activation, and the pools the model lives in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "screen/screen_testseam.h"
#include "support/screen_record.h"
#include "screen/internal/wm1.h"
#include "screen/internal/wm2_wnd.h"
#include "wm1fixture.h"

namespace {

using namespace wm;

using WmWindows = WmModelFixture;

// Membership is decided by comparing addresses along the list, and w itself is not dereferenced.
// That is why the test at the end can still ask about a window after it has been freed.
bool listed(Twnd* w) {
  for (auto* x = static_cast<Twnd*>(list_first(&xwm().windows)); x != nullptr; x = static_cast<Twnd*>(list_next(&x->link)))
    if (x == w) return true;
  return false;
}

// A coordinate of 0 is centred as (extent - size) / 2 + 1, and a negative one is added to the
// extent. The extent is the smaller of the surface and a work area of 21 rows by 80 columns. On a
// 21-row surface 10 rows land on (21 - 10) / 2 + 1 = 6, and -3 lands on 21 - 3 = 18. On a 40-row
// surface 4 rows land on 9, which is (21 - 4) / 2 + 1. A window larger than the extent starts at
// 1.
TEST_F(WmWindows, APositionBelowOneIsPlacedOrRefused) {
  struct Case {
    const char* name;
    int32_t srf_rows, srf_cols;
    Pos pos, size;
    Pos placed;  // row 0: refused
  };
  // The expected positions rest on this terminal size, so it is set before the first surface is
  // made.
  com->com_act_rows = 24;
  com->com_act_cols = 80;
  const Case cases[] = {
      {"centred on the surface", 21, 80, {0, 5}, {10, 20}, {6, 5}},
      {"centred on the terminal's work area", 40, 120, {0, 0}, {4, 20}, {9, 31}},
      {"centred on a smaller surface", 10, 30, {0, 0}, {4, 10}, {4, 11}},
      {"from the far edge", 21, 80, {-3, -30}, {2, 10}, {18, 50}},
      {"taller than the surface", 21, 80, {0, 1}, {22, 10}, {1, 1}},
      {"taller than the terminal's work area", 40, 80, {-5, 1}, {22, 10}, {1, 1}},
      {"wider than the terminal", 21, 120, {1, 0}, {2, 100}, {1, 1}},
      {"wider than the terminal, from the far edge", 21, 120, {1, -5}, {2, 100}, {1, 1}},
      {"still below one", 21, 80, {-30, 1}, {5, 10}, {0, 0}},
      {"column still below one", 21, 80, {1, -80}, {5, 10}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tsrf* s = wm_create_srf(c.srf_rows, c.srf_cols, 2);
    WndDef d;
    INIT_WND(&d, c.pos.row, c.pos.col, c.size.row, c.size.col, 0);
    // The word is a marker: a refused attach overwrites it with the reason, while an accepted one
    // carries it unchanged into the window.
    d.caller_word = 7;
    // Counted before the attach, so that a refusal can be shown to leave no additional rectangle
    // on the surface.
    const size_t before = rect_all(s).size();
    const int ok = wm_attach(&d, s, 2);
    // Refusal is what remains when the sum is still below one: 21 - 30 = -9 for the row, or 80 -
    // 80 = 0 for the column.
    if (c.placed.row == 0) {
      EXPECT_EQ(ok, 0);
      EXPECT_EQ(d.caller_word, kWmBadPosition);
      EXPECT_EQ(d.handle, 0u);
      EXPECT_EQ(list_first(&xwm().windows), nullptr);
      EXPECT_EQ(s->wnd_count, 0);
      EXPECT_EQ(rect_all(s).size(), before);
    } else {
      ASSERT_EQ(ok, 1);
      Twnd* w = wnd_handles().get(d.handle);
      ASSERT_NE(w, nullptr);
      EXPECT_EQ(w->begin, c.placed);
      // The corner is inclusive, hence the -1: 10 rows by 20 columns placed at (6, 5) end at (15,
      // 24).
      EXPECT_EQ(w->bottom_right, (Pos{c.placed.row + c.size.row - 1, c.placed.col + c.size.col - 1}));
      EXPECT_EQ(w->caller_word, 7);
      EXPECT_EQ(w->srf, s);
      EXPECT_EQ(s->wnd_count, 1);
    }
    // The refused cases expect an empty window list and the accepted ones a count of exactly one,
    // so nothing may carry over from the case before.
    xwm_reset_for_tests();
  }
}

// A window left detached by a refused reattach keeps its status and can be
// attached again.
TEST_F(WmWindows, ARefusedReattachLeavesTheWindowDetached) {
  Tsrf* s = wm_create_srf(0, 0, 2);
  Twnd* w = wm_new_wnd({1, 1}, {5, 10}, 2);
  // The window must be attached first, so that the refused call has something to undo. It gives up
  // the old place before the new one is known to be good, since 21 - 40 is below one.
  ASSERT_EQ(wm_reattach(w, s, {2, 2}), 1);
  EXPECT_EQ(wm_reattach(w, s, {-40, 1}), 0);
  EXPECT_EQ(w->status, uint32_t(kWmBadPosition));
  EXPECT_EQ(w->srf, nullptr);
  EXPECT_EQ(s->wnd_count, 0);
  EXPECT_EQ(rect_all(s).size(), 1u);  // the background alone
  EXPECT_EQ(wm_reattach(w, s, {3, 3}), 1);
  EXPECT_EQ(w->begin, (Pos{3, 3}));
}

// Cells down and across are size / region size with the remainder dropped: 31 columns of 10 give
// 3. The limit is the part of the window the cells cover, so 5 rows of 2 give 2 cells and a limit
// of 4.
TEST_F(WmWindows, TheCellsAreCountedByIntegerDivision) {
  struct Case {
    const char* name;
    uint8_t type;
    Pos size, reg;
    uint16_t down, across;
    Pos reg_after, limit;
    uint16_t free_lines;
  };
  const Case cases[] = {
      {"the fifth row unused", 1, {5, 20}, {2, 20}, 2, 1, {2, 20}, {4, 20}, 5},
      {"three columns of cells", 2, {6, 31}, {2, 10}, 3, 3, {2, 10}, {6, 30}, 18},
      {"a region size of 0 is the window", 3, {6, 30}, {0, 0}, 1, 1, {6, 30}, {6, 30}, 6},
      {"a plain window has one cell", 0, {6, 30}, {2, 10}, 1, 1, {6, 30}, {6, 30}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Twnd* w = scrolling_wnd(c.size, c.type, c.reg);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->down_count, c.down);
    EXPECT_EQ(w->across_count, c.across);
    EXPECT_EQ(w->reg_size, c.reg_after);
    EXPECT_EQ(w->limit, c.limit);
    // Free lines start as window rows times cell columns, not as the limit: the first case gives 5
    // * 1 although its cells cover 4 rows, and the second gives 6 * 3 = 18.
    EXPECT_EQ(w->free_lines, c.free_lines);
    // There is one mark for each cell column. The first starts at row 1, column 1, as nothing is
    // written yet.
    EXPECT_EQ(w->marks_old.size(), size_t(c.across));
    EXPECT_EQ(w->marks_old[0], (Pos{1, 1}));
    EXPECT_EQ(w->srf, nullptr);
  }
}

TEST_F(WmWindows, BadSizesAreInternalErrors) {
  struct Case {
    Pos size, reg;
    const char* text;
  };
  const Case cases[] = {{{0, 10}, {0, 0}, "wm_attach() - invalid window size"},
                        {{5, -1}, {0, 0}, "wm_attach() - invalid window size"},
                        {{5, 10}, {-2, 3}, "wm_attach() - invalid region size"}};
  for (const Case& c : cases) {
    WndDef d;
    INIT_WND(&d, 1, 1, c.size.row, c.size.col, 0);
    d.reg_size = c.reg;
    // Starting from 1 shows that the 0 expected below was returned by wm_attach after it raised
    // the fault, and is not just the variable's first value.
    int ok = 1;
    EXPECT_NE(fault_of([&] { ok = wm_attach(&d, nullptr, 2); }).find(c.text), std::string::npos) << c.text;
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(list_first(&xwm().windows), nullptr);
  }
}

// ---------------------------------------------------------------- layouts

struct Placed {
  char text;  // the region's first character: which one it is
  uint16_t across, row, vis;
  bool operator==(const Placed&) const = default;
};
// The test library finds this operator through the argument's namespace, so it has to stay beside
// the type. A failed comparison then prints a region as {b 1,3,2}: character, column, row and rows
// visible.
std::ostream& operator<<(std::ostream& o, const Placed& p) {
  return o << "{" << p.text << " " << p.across << "," << p.row << "," << p.vis << "}";
}

// Regions come out in list order, including those that wait without a cell, which show as 0,0,0.
// The first character is read unchecked, so a region needs at least one character of text.
std::vector<Placed> placed_of(Twnd* w) {
  std::vector<Placed> out;
  for (auto* g = static_cast<Treg*>(list_first(&w->regions)); g != nullptr; g = static_cast<Treg*>(list_next(&g->link)))
    out.push_back({g->text[0], g->across, g->row, g->vis});
  return out;
}

// Regions written one after another (types 3 and 4 of the rows given),
// each brought into view; where each one sits, the window's counts and, from
// the layout, each cell column's first free row. The free lines of types 3
// and 4 are the rows below the last region's last row in its column and
// every row of the columns after it.
TEST_F(WmWindows, EachScrollTypePlacesItsRegionsInItsCells) {
  struct Case {
    const char* name;
    uint8_t type;
    Pos size, reg;
    // Own heights 3, 2, 4, 1 in 6 rows: the first two fill rows 1 to 5, the third does not fit in
    // the one row left and opens column 2, and the fourth follows it on row 5. Row 6 of column 2
    // and the 6 rows of column 3 stay free, which makes 7.
    std::vector<int32_t> rows;  // rows of each region written
    // In the last snaking case 13 rows were written for 8 places, so the last 8 stay: one row of
    // b, three of c and four of d. Here d is recorded at row 5 of column 1, one past the column's
    // 4 rows, which is the same place as row 1 of column 2.
    std::vector<Placed> placed;
    uint16_t free_lines, last_rows;
    // In these cases 0 means that free lines remain and 1 that the window is full.
    uint8_t last_status;
    std::vector<int32_t> marks;
  };
  const Case cases[] = {
      {"plain: the new region replaces the old", 0, {6, 30}, {0, 0}, {6, 6}, {{'b', 1, 1, 6}}, 0, 0, 1, {7}},
      {"column by column, one", 1, {6, 30}, {2, 10}, {2}, {{'a', 1, 1, 2}}, 16, 0, 0, {3, 1, 1}},
      {"column by column, four", 1, {6, 30}, {2, 10}, {2, 2, 2, 2},
       {{'a', 1, 1, 2}, {'b', 1, 3, 2}, {'c', 1, 5, 2}, {'d', 2, 1, 2}}, 10, 0, 0, {7, 3, 1}},
      {"column by column, exactly full", 1, {4, 20}, {2, 10}, {2, 2, 2, 2},
       {{'a', 1, 1, 2}, {'b', 1, 3, 2}, {'c', 2, 1, 2}, {'d', 2, 3, 2}}, 0, 0, 1, {5, 5}},
      {"column by column, one dropped", 1, {4, 20}, {2, 10}, {2, 2, 2, 2, 2},
       {{'b', 1, 1, 2}, {'c', 1, 3, 2}, {'d', 2, 1, 2}, {'e', 2, 3, 2}}, 0, 0, 1, {5, 5}},
      {"the fifth row unused", 1, {5, 10}, {2, 10}, {2, 2, 2},
       {{'b', 1, 1, 2}, {'c', 1, 3, 2}}, 0, 0, 1, {5}},
      {"row by row", 2, {6, 30}, {2, 10}, {2, 2, 2, 2},
       {{'a', 1, 1, 2}, {'b', 2, 1, 2}, {'c', 3, 1, 2}, {'d', 1, 3, 2}}, 14, 0, 0, {5, 3, 3}},
      {"row by row, one dropped", 2, {4, 20}, {2, 10}, {2, 2, 2, 2, 2},
       {{'b', 1, 1, 2}, {'c', 2, 1, 2}, {'d', 1, 3, 2}, {'e', 2, 3, 2}}, 0, 0, 1, {5, 5}},
      {"own heights", 3, {6, 30}, {2, 10}, {3, 2, 4, 1},
       {{'a', 1, 1, 3}, {'b', 1, 4, 2}, {'c', 2, 1, 4}, {'d', 2, 5, 1}}, 7, 0, 0, {6, 6, 1}},
      {"own heights, the first dropped", 3, {6, 30}, {2, 10}, {3, 2, 4, 1, 5, 3},
       {{'b', 1, 1, 2}, {'c', 1, 3, 4}, {'d', 2, 1, 1}, {'e', 2, 2, 5}, {'f', 3, 1, 3}}, 3, 0, 0, {7, 7, 4}},
      {"snaking into the next column", 4, {4, 20}, {2, 10}, {3, 3},
       {{'a', 1, 1, 3}, {'b', 1, 4, 3}}, 2, 0, 0, {5, 3}},
      {"snaking, the first partly scrolled off", 4, {4, 20}, {2, 10}, {3, 3, 3},
       {{'a', 1, 1, 2}, {'b', 1, 3, 3}, {'c', 2, 2, 3}}, 0, 0, 1, {5, 5}},
      {"snaking, whole regions scrolled off", 4, {4, 20}, {2, 10}, {3, 3, 3, 4},
       {{'b', 1, 1, 1}, {'c', 1, 2, 3}, {'d', 1, 5, 4}}, 0, 0, 1, {5, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Twnd* w = scrolling_wnd(c.size, c.type, c.reg);
    for (size_t i = 0; i < c.rows.size(); ++i) {
      // The height of a type 3 or 4 region is taken from text_size at the moment of writing, so it
      // has to be set anew before each region.
      w->text_size = {c.rows[i], w->reg_size.col};
      const std::string text(1, char('a' + i));
      ASSERT_NE(c.type == 0 ? put_text_reg(w, text) : append_text_reg(w, text), nullptr);
    }
    EXPECT_EQ(placed_of(w), c.placed);
    // Both counters equal the number of regions listed: a dropped region is unlinked, and no
    // region waits without a cell.
    EXPECT_EQ(w->reg_count, c.placed.size());
    EXPECT_EQ(w->placed, c.placed.size());
    EXPECT_EQ(w->free_lines, c.free_lines);
    EXPECT_EQ(w->last_rows, c.last_rows);
    EXPECT_EQ(w->last_status, c.last_status);
    EXPECT_EQ(w->cur_reg, list_last(&w->regions));
    EXPECT_EQ(w->cur_no, w->reg_count);
    // The new marks are worked out from the layout by this call, so they are read after it. A full
    // column of 4 rows gives 5, the row after its end.
    reset_wnd(w);
    std::vector<int32_t> marks;
    for (const Pos& m : w->marks_new) marks.push_back(m.row);
    EXPECT_EQ(marks, c.marks);
    xwm_reset_for_tests();
  }
}

// A region written into a full window of 2 by 2 cells gets no cell until
// the window is asked to show it; then the first region goes and the others
// move back one cell.
TEST_F(WmWindows, AFullWindowDropsItsFirstRegionOnlyWhenAskedToShowTheNext) {
  for (uint8_t type : {0, 1, 2}) {
    SCOPED_TRACE(int(type));
    // A window created as plain would ignore the region size and have one cell, so it is created
    // as type 1 and changed to type 0 once its 2 by 2 cells exist.
    Twnd* w = scrolling_wnd({4, 20}, type == 0 ? 1 : type, {2, 10});
    w->scroll_type = type;  // a plain window's cells laid out as type 1's
    for (int i = 0; i < 5; ++i) {
      Treg* g = new_treg(w, {2, 10});
      g->text[0] = char('a' + i);
      // insert_reg links the region after the selected one, so selecting the last region, or 0 in
      // an empty window, turns the insertion into an append.
      w->sel_no = w->reg_count;
      ASSERT_EQ(insert_reg(g), 1);
    }
    std::vector<Placed> got = placed_of(w);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[4], (Placed{'e', 0, 0, 0}));
    EXPECT_EQ(w->placed, 4);
    EXPECT_EQ(w->last_status, 2);  // one more waits
    // The request has to stand before the last region is laid out: without it the insertions above
    // left that region waiting and dropped nothing.
    w->scroll_req = 1;
    adjust_reg_pos(static_cast<Treg*>(list_last(&w->regions)));
    got = placed_of(w);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got.front().text, 'b');
    EXPECT_EQ(got.back().text, 'e');
    EXPECT_NE(got.back().across, 0);
    EXPECT_EQ(got.front(), (Placed{'b', 1, 1, 2}));
    EXPECT_EQ(w->placed, 4);
    EXPECT_EQ(w->last_status, 1);
    xwm_reset_for_tests();
  }
}

// A region linked after the selected one: the regions after it move on one
// cell, and it becomes current.
TEST_F(WmWindows, ARegionInsertedAfterTheSelectedOneMovesTheRestOn) {
  Twnd* w = scrolling_wnd({6, 10}, 1, {2, 10});
  for (const char* t : {"a", "b", "c"}) append_text_reg(w, t);
  // With the first region selected, the new one takes the cell at row 3 and pushes b to row 5. The
  // window's three cells are then used up, so c stays linked without one.
  w->sel_no = 1;
  Treg* n = new_treg(w, {2, 10});
  n->text[0] = 'n';
  ASSERT_EQ(insert_reg(n), 1);
  EXPECT_EQ(placed_of(w), (std::vector<Placed>{{'a', 1, 1, 2}, {'n', 1, 3, 2}, {'b', 1, 5, 2}, {'c', 0, 0, 0}}));
  EXPECT_EQ(w->sel_no, 2);
  EXPECT_EQ(w->cur_reg, n);
  EXPECT_EQ(w->cur_no, 2);
  // Region numbers start at 1 and count waiting regions too, so 4 finds c although it has no cell,
  // while 0 and 5 lie outside the list.
  EXPECT_EQ(find_treg(w, 4)->text[0], 'c');
  EXPECT_EQ(find_treg(w, 0), nullptr);
  EXPECT_EQ(find_treg(w, 5), nullptr);
}

TEST_F(WmWindows, TheSelectedRegionBecomesCurrentOrIsAnInternalError) {
  Twnd* w = scrolling_wnd({6, 10}, 1, {2, 10});
  for (const char* t : {"a", "b", "c"}) append_text_reg(w, t);
  w->sel_no = 2;
  EXPECT_EQ(SET_CUR_REG_EX(w, "caller.cpp", 12), 1);
  EXPECT_EQ(w->cur_reg->text[0], 'b');
  EXPECT_EQ(w->cur_no, 2);
  // The number is one past the count. The fault text then reads selected number, region count,
  // caller's file and caller's line, and the failure also clears the current region that the
  // earlier call had set.
  w->sel_no = 4;
  int ok = 1;
  const std::string fault = fault_of([&] { ok = SET_CUR_REG_EX(w, "caller.cpp", 12); });
  EXPECT_EQ(ok, 0);
  EXPECT_NE(fault.find("SET_CUR_REG() - bad reg no. (4:3:caller.cpp:12)"), std::string::npos) << fault;
  EXPECT_EQ(w->status, kWmNoRegion);
  EXPECT_EQ(w->cur_reg, nullptr);
}

// Each deletion as the caller asks it: the regions left, the selected number,
// and the log's line for each region deleted.
TEST_F(WmWindows, DeletingRegionsFollowsTheSelectedRegionAndTheLast) {
  struct Case {
    const char* name;
    int count;
    uint16_t sel, last;
    std::string left;
    uint16_t sel_after;
    const char* logged;  // "(4)" or "(5)"
    int deleted;
  };
  const Case cases[] = {
      {"last 0: the selected region only", 4, 2, 0, "acd", 1, "(5)", 1},
      {"last 0 with one region: the window emptied", 1, 1, 0, "", 0, "(4)", 1},
      {"last below the selected region", 5, 4, 2, "ae", 1, "(5)", 3},
      {"last above the count", 5, 3, 9, "ab", 2, "(5)", 3},
      {"from the first to the count", 3, 0, 3, "", 0, "(4)", 3},
      {"from the first, not all", 4, 1, 2, "cd", 1, "(5)", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Twnd* w = scrolling_wnd({12, 10}, 1, {2, 10});
    for (int i = 0; i < c.count; ++i) append_text_reg(w, std::string(1, char('a' + i)));
    // The record is emptied after the regions are written, so the lines counted below come from
    // the deletion.
    screen_standin_reset();
    w->sel_no = c.sel;
    ASSERT_EQ(wm_del_reg(w, c.last), 1);
    std::string left;
    for (const Placed& p : placed_of(w)) left += p.text;
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(w->reg_count, c.left.size());
    EXPECT_EQ(w->sel_no, c.sel_after);
    int lines = 0;
    for (const std::string& l : screen_standin_calls()) {
      if (l.rfind("deleting ", 0) != 0) continue;
      ++lines;
      // The fixed part is 20 characters long: 9 for the word and its blank, 3 for the number in
      // brackets and 8 for the rest.
      EXPECT_EQ(l.substr(0, 20), std::string("deleting ") + c.logged + " region ") << l;
      EXPECT_EQ(l.substr(20, 2), "0x") << l;  // the handle as the widget lines print it:
      EXPECT_EQ(l.size(), 30u) << l;          // 0x and eight hexadecimal digits
    }
    EXPECT_EQ(lines, c.deleted);
    // What is left is laid out again from the top.
    uint16_t row = 1;
    // Regions are two rows high in a single column, so the survivors must stand at rows 1, 3, 5
    // and so on without a gap.
    for (const Placed& p : placed_of(w)) {
      EXPECT_EQ(p.row, row);
      row = uint16_t(row + 2);
    }
    if (c.left.empty()) {
      EXPECT_EQ(w->free_lines, 12);
      EXPECT_EQ(w->cur_reg, nullptr);
      EXPECT_EQ(list_first(&w->regions), nullptr);
    }
    xwm_reset_for_tests();
  }
}

TEST_F(WmWindows, ASelectedRegionThatDoesNotExistDeletesNothingAndAWindowWithoutRegionsIsDone) {
  Twnd* w = scrolling_wnd({6, 10}, 1, {2, 10});
  // A window with no regions counts as done and returns 1, whereas a null window raises the fault.
  EXPECT_EQ(wm_del_reg(w, 0), 1);
  EXPECT_NE(fault_of([] { wm_del_reg(nullptr, 0); }).find("wm_del_reg - bad reg"), std::string::npos);
}

// Only a change of state redraws the window: every row of its regions gets
// its attributes drawn again.
TEST_F(WmWindows, ActivationChangesOnlyAWindowInTheOtherState) {
  Twnd* w = scrolling_wnd({6, 10}, 1, {2, 10});
  for (const char* t : {"a", "b"}) append_text_reg(w, t);
  auto flags = [&] {
    std::vector<uint8_t> out;
    for (auto* g = static_cast<Treg*>(list_first(&w->regions)); g != nullptr; g = static_cast<Treg*>(list_next(&g->link)))
      out.insert(out.end(), g->flags.begin(), g->flags.end());
    return out;
  };
  // Puts the window in the state it would have just after being shown, with no change pending and
  // no row marked, so that what a step marks can be told apart.
  auto shown = [&] {
    w->mod = 0;
    for (auto* g = static_cast<Treg*>(list_first(&w->regions)); g != nullptr; g = static_cast<Treg*>(list_next(&g->link)))
      std::fill(g->flags.begin(), g->flags.end(), 0);
  };
  struct Step {
    const char* name;
    bool deactivate;
    uint8_t mod;       // after the step
    uint8_t row_flag;  // every row's flag after it
  };
  // The order matters, as each step starts in the active or inactive state that the one before it
  // left.
  const Step steps[] = {
      {"activating an active window", false, 0, 0},
      {"deactivating", true, kModInactive | kModChanged, kLineAttr},
      {"deactivating a deactivated window", true, kModInactive, 0},
      {"activating", false, kModChanged, kLineAttr},
  };
  shown();
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    // The helper clears the whole modification byte, so the inactive bit is saved before it and
    // put back after it. Otherwise the second deactivation would meet an active window.
    const uint8_t inactive = w->mod & kModInactive;
    shown();
    w->mod = inactive;
    if (s.deactivate)
      EXPECT_EQ(wm_deactv(w), 1);
    else
      wm_actv(w);
    EXPECT_EQ(w->mod, s.mod);
    // Two regions of two rows each give the four flags.
    EXPECT_EQ(flags(), std::vector<uint8_t>(4, s.row_flag));
  }
}

// A window holds at most 65535 regions: one more is an internal error and
// the counter keeps its value.
TEST_F(WmWindows, AWindowsRegionCounterNeverWraps) {
  Twnd* w = scrolling_wnd({2, 1}, 1, {1, 1});
  for (int i = 0; i < 65535; ++i) {
    w->sel_no = w->reg_count;
    ASSERT_EQ(insert_reg(new_treg(w, {1, 1})), 1);
  }
  EXPECT_EQ(w->reg_count, 65535);
  Treg* g = new_treg(w, {1, 1});
  w->sel_no = w->reg_count;
  int ok = 1;
  EXPECT_NE(fault_of([&] { ok = insert_reg(g); }).find("insert_reg()"), std::string::npos);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(w->reg_count, 65535);
  // The refused region was not linked into the window, so it is still the test's to free.
  free_treg(g);
  EXPECT_EQ(find_treg(w, 65535), list_last(&w->regions));
}

// ---------------------------------------------------------------- surfaces and pools

TEST_F(WmWindows, SurfacesAndWindowsLiveInTheWindowManagersPoolAndRegionsInTheirWindows) {
  // Rows and columns of 0 ask for the default size, which comes out as 21 by 80.
  SrfDef sd{0, 0, 0};
  Tsrf* s = WM_CREATE_SRF(&sd, 2);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(sd.handle, s->handle);
  EXPECT_EQ(s->rows, 21);
  EXPECT_EQ(s->cols, 80);
  MmPool* wm_pool_now = mm_find_pool(" WM        ", com->com_gbl_scope);
  ASSERT_NE(wm_pool_now, nullptr);
  EXPECT_EQ(mm_get_pool(s), wm_pool_now);
  WndDef d;
  INIT_WND(&d, 2, 3, 4, 10, 1);
  Twnd* w = WM_ATTACH(&d, s, 3);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(d.handle, w->handle);
  EXPECT_EQ(w->box, 1);
  EXPECT_EQ(mm_get_pool(w), wm_pool_now);
  // The name is built from the handle while the window still exists, because it is needed again
  // once the surface and its windows are gone.
  const std::string name = wnd_pool_name(w->handle);
  MmPool* own = mm_find_pool(name.c_str(), 3);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(w->pool, own);
  Treg* g = put_text_reg(w, "text");
  EXPECT_EQ(mm_get_pool(g), own);
  // Destroying the surface frees its window, its pool with it.
  com->com_cur_srf = s->handle;
  com->com_cur_wnd = s->handle;
  // From here s, w and g point to freed memory, so the checks below use the handle kept in the
  // definition and the saved pool name.
  wm_destroy_srf(s);
  EXPECT_EQ(mm_find_pool(name.c_str(), 3), nullptr);
  EXPECT_EQ(com->com_cur_srf, 0u);
  EXPECT_EQ(com->com_cur_wnd, sd.handle);  // only one of the two is cleared
  EXPECT_EQ(list_first(&xwm().windows), nullptr);
}

TEST_F(WmWindows, AFreedWindowLeavesTheListAndItsPoolGoes) {
  Tsrf* s = wm_create_srf(0, 0, 2);
  Twnd* w = wm_new_wnd({1, 1}, {4, 10}, 3);
  ASSERT_EQ(wm_reattach(w, s, {1, 1}), 1);
  put_text_reg(w, "x");
  const std::string name = wnd_pool_name(w->handle);
  ASSERT_NE(mm_find_pool(name.c_str(), 3), nullptr);
  // Without freeing, the window leaves its surface but stays in the window manager's list, with
  // its pool. The second call accepts a window that is already detached and then frees it.
  EXPECT_EQ(wm_detach(w, false), 1);
  EXPECT_TRUE(listed(w));
  EXPECT_EQ(s->wnd_count, 0);
  EXPECT_EQ(wm_detach(w, true), 1);
  EXPECT_FALSE(listed(w));
  EXPECT_EQ(mm_find_pool(name.c_str(), 3), nullptr);
}

}  // namespace
