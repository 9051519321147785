// The calls of screen.h and the window manager's region and item calls
// on its model, as callers make them by their handles: region
// bookkeeping, placement, items and runs, the show script, scope life,
// feature bits and the call log.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "procrt/procrt.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/cv_elem_fixture.h"
#include "foundation/foundation_testseam.h"
#include "foundation/memory.h"
#include "screen/internal/scrsvc.h"
#include "support/screen_record.h"
#include "support/screen_model.h"
#include "screen/internal/tmnet_srv.h"
#include "screen/internal/wm2_reg.h"
#include "screen/internal/wm2_wnd.h"
#include "wmfixture.h"

namespace {

// The window a caller's handle names, as callers hand it to the window
// manager's calls (null for a handle that names none).
wm::Twnd* twnd(uint32_t wnd) { return wm::wnd_handles().find(wnd); }

// The begin of an item record, which names the item to remove.
wm::Pos at(const std::vector<uint8_t>& item) {
  return {get_le32s(item.data() + wm::item_off::row), get_le32s(item.data() + wm::item_off::col)};
}

// A characteristic record over a range of the current region.
std::vector<uint8_t> chr(int32_t row, int32_t col, int32_t rows, int32_t cols, uint32_t mask, uint8_t colour = 0,
                         int32_t item_row = 0, int32_t item_col = 0) {
  std::vector<uint8_t> r(wm::kCallerChrSize);
  wm::caller_chr_put(r.data(), {row, col, rows, cols, mask, colour, item_row, item_col});
  return r;
}

// Points an item record at a value converted through `cnv` and, when
// given, at the caller's update state, as a caller does: the address
// handles are the caller's, here the test's.
std::vector<uint32_t> bind_value(std::vector<uint8_t>& item, const uint8_t* cnv, void* value, uint8_t* upd = nullptr) {
  uint8_t* c = item.data() + wm::item_off::cnv;
  const uint32_t width = get_le32(c + cnv_off::width);
  std::memcpy(c, cnv, kCnvSize);
  if (get_le32s(c + cnv_off::rows) < 1 || get_le32(c + cnv_off::width) == 0) {
    put_le32(c + cnv_off::rows, 1);
    put_le32(c + cnv_off::width, width);
    put_le32(c + cnv_off::row_stride, width);
    put_le16(c + cnv_off::ext_len, uint16_t(width));
  }
  std::vector<uint32_t> handles{cv_addr_put(value)};
  put_le32(c + cnv_off::int_addr, handles[0]);
  put_le32(c + cnv_off::null_addr, handles[0]);
  put_le32(c + cnv_off::ext_buf, 0);
  put_le32(c + cnv_off::int_ref, 0);
  c[cnv_off::int_addr_ind] = c[cnv_off::int_ref_ind] = 0;
  c[cnv_off::addr_mode] = kCnvViaAddr;
  item[wm::item_off::cnv_flag] = 1;
  if (upd != nullptr) {
    handles.push_back(cv_addr_put(upd));
    put_le32(item.data() + wm::item_off::mod_state, handles[1]);
  }
  return handles;
}

class WmCalls : public WmShowFixture {
 protected:
  uint32_t surface(int16_t rows = 0, int16_t cols = 0, uint32_t level = 1) {
    wm::SrfDef def;
    def.rows = rows;
    def.cols = cols;
    EXPECT_EQ(wm_create_srf(&def, level), 1);
    return def.handle;
  }
  // A window of `rows` x `cols` at (1, 1) with region cells of `vrows` x
  // `vcols` and a scroll type.
  uint32_t window(uint32_t srf, int16_t rows, int16_t cols, int16_t vrows, int16_t vcols, uint8_t scroll,
                  uint32_t level = 1) {
    wm::WndDef def;
    wm::INIT_WND(&def, 1, 1, rows, cols, 0);
    def.reg_size = {vrows > 0 ? vrows : rows, vcols > 0 ? vcols : cols};
    def.scroll_type = scroll;
    EXPECT_EQ(wm::wm_attach(&def, wm::srf_handles().get(srf), level), 1);
    return def.handle;
  }
  static WmRegState state(uint32_t wnd) {
    WmRegState s{};
    EXPECT_EQ(wm_reg_state(wnd, &s), 1);
    return s;
  }
  // The regions of a window, in order.
  static std::vector<const wm::Treg*> regions(uint32_t wnd) {
    std::vector<const wm::Treg*> out;
    const wm::Twnd* w = screen_standin_window(wnd);
    for (auto* g = w != nullptr ? static_cast<const wm::Treg*>(wm::list_first(&w->regions)) : nullptr; g != nullptr;
         g = static_cast<const wm::Treg*>(wm::list_next(&g->link)))
      out.push_back(g);
    return out;
  }
  // The texts of a window's regions, trimmed, joined by blanks.
  static std::string texts(uint32_t wnd) {
    std::string all;
    for (const wm::Treg* r : regions(wnd)) {
      std::string t = r->text.substr(0, r->text.find(' '));
      all += (all.empty() ? "" : " ") + t;
    }
    return all;
  }
  // The windows of a surface, in attach order.
  static std::vector<uint32_t> windows(uint32_t srf) {
    std::vector<uint32_t> out;
    const wm::Tsrf* s = screen_standin_surface(srf);
    for (auto* w = s != nullptr ? static_cast<const wm::Twnd*>(wm::list_first(&s->windows)) : nullptr; w != nullptr;
         w = static_cast<const wm::Twnd*>(wm::list_next(&w->srf_link)))
      out.push_back(w->handle);
    return out;
  }
  // The attribute mask and colour at (row, col) of a window's first region
  // (0 and 0 where no run lies).
  static std::pair<uint32_t, uint8_t> attr(uint32_t wnd, int32_t row, int32_t col) {
    uint32_t mask = 0;
    uint8_t colour = 0;
    screen_attr_at(wnd, 1, row, col, &mask, &colour);
    return {mask, colour};
  }
};

// ---------------------------------------------------------------- region bookkeeping

struct RegCase {
  const char* name;
  uint8_t scroll;
  int16_t rows, cols, vrows, vcols;
  int writes;       // regions "L1", "L2"... written in turn
  int select;       // region selected before the delete (-1: no delete)
  uint16_t last;    // the delete's last region
  uint16_t line_count, lines_in_use, cur_line, rec_height;
  uint8_t full;
  const char* left; // the regions left, in order
};

const RegCase kRegCases[] = {
    // One column of four one-row lines, filled until full and beyond.
    {"OneLine", 1, 4, 10, 1, 10, 1, -1, 0, 4, 1, 1, 1, 0, "L1"},
    {"ExactlyFull", 1, 4, 10, 1, 10, 4, -1, 0, 4, 4, 4, 1, 1, "L1 L2 L3 L4"},
    {"OneMoreWaits", 1, 4, 10, 1, 10, 5, -1, 0, 4, 4, 5, 1, 2, "L1 L2 L3 L4 L5"},
    {"MoreWait", 1, 4, 10, 1, 10, 6, -1, 0, 4, 4, 6, 1, 3, "L1 L2 L3 L4 L5 L6"},
    // Five rows in cells of two: two cells, the fifth row never used.
    {"OddRowsTwoCells", 1, 5, 10, 2, 10, 2, -1, 0, 2, 2, 2, 2, 1, "L1 L2"},
    {"OddRowsOneWaits", 1, 5, 10, 2, 10, 3, -1, 0, 2, 2, 3, 2, 2, "L1 L2 L3"},
    // Two by two cells filled row by row.
    {"GridRoomLeft", 2, 4, 20, 2, 10, 3, -1, 0, 4, 3, 3, 2, 0, "L1 L2 L3"},
    {"GridFull", 2, 4, 20, 2, 10, 4, -1, 0, 4, 4, 4, 2, 1, "L1 L2 L3 L4"},
    {"GridFifthWaits", 2, 4, 20, 2, 10, 5, -1, 0, 4, 4, 5, 2, 2, "L1 L2 L3 L4 L5"},
    // Three one-row regions stacked in a window of three rows: the last
    // row takes the third.
    {"StackedRoomLeft", 3, 3, 10, 1, 10, 2, -1, 0, 3, 2, 2, 1, 0, "L1 L2"},
    {"StackedExactlyFull", 3, 3, 10, 1, 10, 3, -1, 0, 3, 3, 3, 1, 1, "L1 L2 L3"},
    // A plain window holds one region, which fills it: a write replaces it.
    {"PlainReplaces", 0, 4, 10, 4, 10, 3, -1, 0, 1, 1, 1, 4, 1, "L3"},
    // Deletes from the selected region: to the end (the count, or a number
    // above it), the selected one alone (0), up to a region, back to a
    // region below it, and everything from the first (with several regions
    // and with one). The current region stays the one last written, under
    // its new number; with no region after the range, none is current.
    {"DeleteToTheEnd", 1, 4, 10, 1, 10, 6, 3, 6, 4, 2, 0, 1, 0, "L1 L2"},
    {"DeleteAboveTheCount", 1, 4, 10, 1, 10, 6, 3, 9, 4, 2, 0, 1, 0, "L1 L2"},
    {"DeleteTheSelectedOnly", 1, 4, 10, 1, 10, 6, 3, 0, 4, 4, 5, 1, 2, "L1 L2 L4 L5 L6"},
    {"DeleteUpToARegion", 1, 4, 10, 1, 10, 6, 2, 4, 4, 3, 3, 1, 0, "L1 L5 L6"},
    {"DeleteBackToARegion", 1, 4, 10, 1, 10, 6, 5, 3, 4, 3, 3, 1, 0, "L1 L2 L6"},
    {"DeleteTheLastOnes", 1, 4, 10, 1, 10, 6, 5, 6, 4, 4, 0, 1, 1, "L1 L2 L3 L4"},
    {"DeleteAll", 1, 4, 10, 1, 10, 6, 1, 6, 4, 0, 0, 1, 0, ""},
    {"DeleteTheOnlyOne", 1, 4, 10, 1, 10, 1, 1, 0, 4, 0, 0, 1, 0, ""},
    {"DeleteFullWindowBackToRoom", 1, 4, 10, 1, 10, 5, 2, 2, 4, 4, 4, 1, 1, "L1 L3 L4 L5"},
};

class WmCallsRegions : public WmCalls, public ::testing::WithParamInterface<RegCase> {};

TEST_P(WmCallsRegions, LinesInUseCurrentLineAndFullState) {
  const RegCase& c = GetParam();
  uint32_t wnd = window(surface(), c.rows, c.cols, c.vrows, c.vcols, c.scroll);
  for (int i = 1; i <= c.writes; ++i) {
    std::string text = "L" + std::to_string(i);
    ASSERT_EQ(wm::wm_write_reg(twnd(wnd), text.c_str(), nullptr, nullptr), 1);
  }
  if (c.select >= 0) {
    ASSERT_EQ(wm_sel_reg(wnd, uint16_t(c.select)), 1);
    ASSERT_EQ(wm::wm_del_reg(wm::wnd_handles().get(wnd), c.last), 1);
  }
  WmRegState s = state(wnd);
  EXPECT_EQ(s.line_count, c.line_count);
  EXPECT_EQ(s.lines_in_use, c.lines_in_use);
  EXPECT_EQ(s.cur_line, c.cur_line);
  EXPECT_EQ(s.rec_height, c.rec_height);
  EXPECT_EQ(s.full, c.full);
  EXPECT_EQ(texts(wnd), c.left);
  EXPECT_EQ(s.status, 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, WmCallsRegions, ::testing::ValuesIn(kRegCases),
                         [](const ::testing::TestParamInfo<RegCase>& info) { return std::string(info.param.name); });

TEST_F(WmCalls, AWriteAfterADeleteGoesAfterTheSelectedRegion) {
  uint32_t wnd = window(surface(), 4, 10, 1, 10, 1);
  for (const char* t : {"A", "B", "C", "D"}) wm::wm_write_reg(twnd(wnd), t, nullptr, nullptr);
  wm_sel_reg(wnd, 3);
  wm::wm_del_reg(wm::wnd_handles().get(wnd), 4);  // C and D go; B is selected
  EXPECT_EQ(state(wnd).selected, 2);
  wm::wm_write_reg(twnd(wnd), "E", nullptr, nullptr);
  wm_sel_reg(wnd, 1);
  wm::wm_write_reg(twnd(wnd), "F", nullptr, nullptr);  // after A
  EXPECT_EQ(texts(wnd), "A F B E");
  EXPECT_EQ(state(wnd).cur_line, 2);
}

// ---------------------------------------------------------------- placement

struct PlaceCase {
  const char* name;
  int16_t srf_rows, srf_cols;
  int16_t row, col, rows, cols;
  int ok;
  int16_t want_row, want_col;
};

const PlaceCase kPlaceCases[] = {
    {"AsGiven", 21, 80, 3, 4, 10, 20, 1, 3, 4},
    {"RowZeroCentres", 21, 80, 0, 1, 10, 20, 1, 6, 1},
    {"NegativeRowFromTheBottom", 21, 80, -3, 1, 10, 20, 1, 18, 1},
    {"ColumnZeroCentres", 21, 80, 1, 0, 10, 20, 1, 1, 31},
    {"NegativeColumnFromTheRight", 21, 80, 1, -10, 10, 20, 1, 1, 70},
    {"TallerThanTheSurfaceAtRowOne", 5, 80, -2, 1, 10, 20, 1, 1, 1},
    {"TooFarUpIsRefused", 21, 80, -30, 1, 10, 20, 0, 0, 0},
};

class WmCallsPlacement : public WmCalls, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(WmCallsPlacement, RowAndColumnOnTheSurface) {
  const PlaceCase& c = GetParam();
  uint32_t srf = surface(c.srf_rows, c.srf_cols);
  wm::WndDef def;
  wm::INIT_WND(&def, c.row, c.col, c.rows, c.cols, 0);
  ASSERT_EQ(wm::wm_attach(&def, wm::srf_handles().get(srf), 1), c.ok);
  if (!c.ok) {
    EXPECT_EQ(def.caller_word, 103300);
    EXPECT_EQ(screen_standin_window_count(), 0u);
    EXPECT_TRUE(windows(srf).empty());
    return;
  }
  const wm::Twnd* w = screen_standin_window(def.handle);
  EXPECT_EQ(w->begin.row, c.want_row);
  EXPECT_EQ(w->begin.col, c.want_col);
  EXPECT_EQ(w->srf->handle, srf);
}

INSTANTIATE_TEST_SUITE_P(Table, WmCallsPlacement, ::testing::ValuesIn(kPlaceCases),
                         [](const ::testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

TEST_F(WmCalls, ReattachMovesAWindowAndDetachKeepsItUntilFreed) {
  uint32_t a = surface(), b = surface();
  uint32_t wnd = window(a, 4, 10, 4, 10, 0);
  EXPECT_EQ(wm::wm_reattach(wm::wnd_handles().get(wnd), wm::srf_handles().get(b), {5, 6}), 1);
  EXPECT_TRUE(windows(a).empty());
  EXPECT_EQ(windows(b), std::vector<uint32_t>{wnd});
  EXPECT_EQ(wm::wm_reattach(wm::wnd_handles().get(wnd), wm::srf_handles().get(b), {-40, 1}), 0);
  EXPECT_EQ(state(wnd).status, 103300u);
  EXPECT_EQ(screen_standin_window(wnd)->srf, nullptr);  // refused: left detached
  EXPECT_EQ(wm::wm_reattach(wm::wnd_handles().get(wnd), wm::srf_handles().get(b), {2, 2}), 1);
  EXPECT_EQ(wm::wm_detach(wm::wnd_handles().get(wnd), false), 1);
  ASSERT_NE(screen_standin_window(wnd), nullptr);
  EXPECT_TRUE(windows(b).empty());
  EXPECT_EQ(wm::wm_detach(wm::wnd_handles().get(wnd), true), 1);
  EXPECT_EQ(screen_standin_window(wnd), nullptr);
}

TEST_F(WmCalls, DestroyingASurfaceEndsItsWindows) {
  uint32_t srf = surface();
  uint32_t other = surface();
  uint32_t w1 = window(srf, 2, 10, 2, 10, 0), w2 = window(srf, 2, 10, 2, 10, 0);
  uint32_t keep = window(other, 2, 10, 2, 10, 0);
  com->com_cur_srf = srf;
  wm::wm_destroy_srf(wm::srf_handles().get(srf));
  EXPECT_EQ(screen_standin_window(w1), nullptr);
  EXPECT_EQ(screen_standin_window(w2), nullptr);
  EXPECT_NE(screen_standin_window(keep), nullptr);
  EXPECT_EQ(com->com_cur_srf, 0u);
  EXPECT_EQ(wm::srf_handles().find(srf), nullptr);  // the handle names nothing now
}

TEST_F(WmCalls, DeactivatingAndActivating) {
  uint32_t wnd = window(surface(), 2, 10, 2, 10, 0);
  auto inactive = [&] { return (screen_standin_window(wnd)->mod & wm::kModInactive) != 0; };
  EXPECT_EQ(wm::wm_deactv(wm::wnd_handles().get(wnd)), 1);
  EXPECT_TRUE(inactive());
  EXPECT_EQ(wm::wm_deactv(wm::wnd_handles().get(wnd)), 1);
  EXPECT_TRUE(inactive());
  wm::wm_actv(wm::wnd_handles().get(wnd));
  EXPECT_FALSE(inactive());
  EXPECT_EQ(wm::wm_deactv(wm::wnd_handles().find(999)), 0);  // no window
}

// The client's menus: kept by the window until set again; a window that
// does not exist refuses them with an internal error.
TEST_F(WmCalls, MenusAreKept) {
  uint32_t wnd = window(surface(), 2, 10, 2, 10, 0);
  std::vector<WmMenuEntry> menus[kWmMenus] = {{{5, 0, 0}, {12, 2, 1}}, {}, {{7, 1, 0}}};
  EXPECT_EQ(wm::wm_set_menus(twnd(wnd), menus), 1);
  const wm::Twnd* w = screen_standin_window(wnd);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->menus[0].size(), 2u);
  EXPECT_EQ(w->menus[0][1].ref, 12u);
  EXPECT_EQ(w->menus[0][1].disabled, 1);
  EXPECT_TRUE(w->menus[1].empty());
  EXPECT_EQ(w->menus[2][0].level, 1);
  os_reset_for_tests();
  EXPECT_EQ(wm::wm_set_menus(twnd(999), menus), 0);
  EXPECT_NE(os_first_sys_err().find("wm_set_menus - bad reg"), std::string::npos);
  os_reset_for_tests();
}

// ---------------------------------------------------------------- items and runs

TEST_F(WmCalls, ItemsOfTheCurrentRegion) {
  uint32_t wnd = window(surface(), 2, 10, 2, 10, 0);
  ASSERT_EQ(wm::wm_write_reg(twnd(wnd), "Name: abcdDate:     ", nullptr, nullptr), 1);
  std::vector<uint8_t> item(wm::kItemSize);
  ALP_PREP(item.data());
  SET_ITM(item.data(), 4, 1, 7);
  ASSERT_EQ(wm::wm_insert_itm(twnd(wnd), item.data(), 0x40, 0xFFFFFFFFu, 0), 1);
  EXPECT_EQ(attr(wnd, 1, 6).first, 0u);
  EXPECT_EQ(attr(wnd, 1, 7).first, 0x40u);
  EXPECT_EQ(attr(wnd, 1, 10).first, 0x40u);

  ASSERT_EQ(wm::wm_upd_itm(twnd(wnd), item.data(), 0x400, 0x400, 3), 1);
  EXPECT_EQ(attr(wnd, 1, 8), (std::pair<uint32_t, uint8_t>{0x440u, 3}));

  std::vector<uint8_t> past = item;
  SET_ITM(past.data(), 5, 2, 7);  // columns 7 to 11 of a 10-column region
  EXPECT_EQ(wm::wm_insert_itm(twnd(wnd), past.data(), 0, 0xFFFFFFFFu, 0), 0);
  EXPECT_EQ(state(wnd).status, 101900u);
  SET_ITM(past.data(), 1, 3, 1);
  EXPECT_EQ(wm::wm_insert_itm(twnd(wnd), past.data(), 0, 0xFFFFFFFFu, 0), 0);
  EXPECT_EQ(state(wnd).status, 101880u);

  std::vector<uint8_t> none = item;
  SET_ITM(none.data(), 4, 2, 1);
  EXPECT_EQ(wm::wm_upd_itm(twnd(wnd), none.data(), 0, 0, 0), 0);
  EXPECT_EQ(state(wnd).status, 200730u);
  EXPECT_EQ(wm::wm_remove_itm(twnd(wnd), at(none), 0, 0), 0);

  ASSERT_EQ(wm::wm_remove_itm(twnd(wnd), at(item), 0x40, 0), 1);
  EXPECT_EQ(regions(wnd)[0]->text.substr(0, 10), "Name:     ");
  EXPECT_EQ(attr(wnd, 1, 8).first, 0x400u);
  EXPECT_EQ(wm::wm_remove_itm(twnd(wnd), at(item), 0x40, 0), 0);  // gone
}

TEST_F(WmCalls, RunsChangeOnlyTheirBitsAndStayInsideTheRegion) {
  uint32_t wnd = window(surface(), 3, 10, 3, 10, 0);
  wm::wm_write_reg(twnd(wnd), nullptr, nullptr, nullptr);
  ASSERT_EQ(wm::wm_upd_chr(twnd(wnd), chr(1, 1, 1, 10, 0x0003).data(), 0xFFFF), 1);
  ASSERT_EQ(wm::wm_upd_chr(twnd(wnd), chr(1, 5, 2, 4, 0x0040, 2).data(), 0x0040), 1);
  EXPECT_EQ(attr(wnd, 1, 4).first, 0x03u);
  EXPECT_EQ(attr(wnd, 1, 5).first, 0x43u);
  EXPECT_EQ(attr(wnd, 1, 8).first, 0x43u);
  EXPECT_EQ(attr(wnd, 1, 9).first, 0x03u);
  EXPECT_EQ(attr(wnd, 2, 5), (std::pair<uint32_t, uint8_t>{0x40u, 2}));

  EXPECT_EQ(wm::wm_upd_chr(twnd(wnd), chr(3, 8, 1, 4, 1).data(), 1), 0);
  EXPECT_EQ(state(wnd).status, 100030u);
  EXPECT_EQ(wm::wm_upd_chr(twnd(wnd), chr(1, 1, 1, 1, 1, 0, 2, 2).data(), 1), 1);  // names a missing item: nothing changes
  EXPECT_EQ(state(wnd).status, 100010u);
  EXPECT_EQ(attr(wnd, 1, 1).first, 0x03u);
}

TEST_F(WmCalls, RegionWidgetIsACopy) {
  uint32_t wnd = window(surface(), 2, 10, 2, 10, 0);
  std::vector<uint8_t> def(724, 7);
  ASSERT_EQ(wm::wm_upd_reg_wdgt(twnd(wnd), def.data()), 1);
  def[0] = 1;
  EXPECT_EQ(screen_standin_window(wnd)->wdgt_copy, std::vector<uint8_t>(724, 7));
  ASSERT_EQ(wm::wm_upd_reg_wdgt(twnd(wnd), nullptr), 1);
  EXPECT_TRUE(screen_standin_window(wnd)->wdgt_copy.empty());
}

TEST_F(WmCalls, UpdatingARegionNeedsTheSelectedOne) {
  uint32_t wnd = window(surface(), 4, 10, 1, 10, 1);
  wm::wm_write_reg(twnd(wnd), "A", nullptr, nullptr);
  wm::wm_write_reg(twnd(wnd), "B", nullptr, nullptr);
  wm_sel_reg(wnd, 1);
  EXPECT_EQ(wm::wm_upd_reg(twnd(wnd), nullptr, nullptr), 1);
  EXPECT_EQ(state(wnd).cur_line, 1);
  wm_sel_reg(wnd, 3);
  EXPECT_EQ(wm::wm_upd_reg_ex(twnd(wnd), nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(state(wnd).status, 200780u);
}

// ---------------------------------------------------------------- shows

// A show that only paints takes no reply; a waiting one hands its caller
// the key (as the option code too; option= wins over key=), the region
// position the cursor was left at and its region; with no reply left the
// operator is gone: the link is lost for good, the show gives 356 and
// tells its caller that no reply came.
TEST_F(WmCalls, ShowsAnswerThroughTheScriptedFrontEnd) {
  const uint32_t srf = surface();
  const uint32_t wnd = window(srf, 5, 20, 5, 20, 0);
  ASSERT_EQ(wm::wm_write_reg(twnd(wnd), nullptr, nullptr, nullptr), 1);
  WmShowReply first;
  first.key = 304;
  first.row = 3;
  first.col = 9;
  screen_standin_push_reply(first);
  WmShowReply both;
  both.key = 13;
  both.option = 12;
  both.has_option = true;
  screen_standin_push_reply(both);
  screen_standin_push_key(274);
  screen_standin_calls().clear();

  WmShowInfo show{};
  show.mode = 0x42;  // paints only: takes no reply
  show.srf = srf;
  show.wnd = wnd;
  WmShowReply got;
  got.key = -1;
  EXPECT_EQ(wm_show_new(&show, nullptr, nullptr, nullptr, 1, nullptr, &got), 1);
  EXPECT_EQ(got.key, 0);
  EXPECT_EQ(screen_standin_replies_left(), 3u);

  show.mode = 0x4A;
  ASSERT_EQ(wm_show_new(&show, nullptr, nullptr, nullptr, 1, nullptr, &got), 1);
  EXPECT_EQ(got.key, 304);
  EXPECT_EQ(got.option, 304);
  EXPECT_EQ(got.row, 3);
  EXPECT_EQ(got.col, 9);
  EXPECT_EQ(got.region, 1);
  EXPECT_EQ(got.scroll[0], 0);
  EXPECT_EQ(got.scroll[1], 0);
  EXPECT_EQ(show.kind, 1);
  EXPECT_EQ(show.key, 304);
  ASSERT_EQ(wm_show_new(&show, nullptr, nullptr, nullptr, 1, nullptr, &got), 1);
  EXPECT_EQ(got.key, 12);

  WmShowInfo wait{};
  wait.mode = 7;
  wait.srf = srf;
  wait.wnd = wnd;
  ASSERT_EQ(wm_show(&wait, nullptr), 1);
  EXPECT_EQ(wait.kind, 1);
  EXPECT_EQ(wait.key, 274);
  wait.kind = 0;
  ASSERT_EQ(wm_show(&wait, nullptr), 0);
  EXPECT_EQ(wait.kind, 1);
  EXPECT_EQ(wait.key, 356);

  std::vector<std::string> shows;
  for (const std::string& l : screen_standin_calls())
    if (l.rfind("wm_show", 0) == 0) shows.push_back(l);
  const std::vector<std::string> want = {
      "wm_show_new mode=66 -> 1",
      "wm_show_new mode=74 key=304 row=3 col=9 reg=1 scroll=0,0 -> 1",
      "wm_show_new mode=74 key=12 row=3 col=9 reg=1 scroll=0,0 -> 1",
      "wm_show 7 key=274",
      "wm_show 7 key=356",
  };
  EXPECT_EQ(shows, want);
}

// A typed value reaches the field of the item that begins where it was
// typed: the scripted front end types it into the item's cells and the
// show converts it through the item's conversion block. A value that
// names no item, or is longer than the item, leaves the field as it was; a text that does not convert
// marks the item and the show asks again (here nothing is left to answer:
// the front end's 278 leaves with the failed item and the field as it was).
TEST_F(WmCalls, TypedValuesGoThroughTheShowsConversion) {
  struct Case {
    const char* name;
    bool numeric;       // a 2-byte binary item, else six alphanumeric characters
    int32_t row, col;   // where the value is typed
    const char* text;
    const char* want;   // the field afterwards: the text, or the number
    int32_t key;        // the key the show returned
    int result;         // 0: no reply came (asked again, nobody answered)
  } cases[] = {
      {"text padded", false, 1, 3, "AB", "AB    ", 274, 1},
      {"text longer than the field refused whole", false, 1, 3, "ACME LTD", "......", 274, 1},
      {"number converted", true, 1, 3, "42", "42", 274, 1},
      {"number refused", true, 1, 3, "4x", "7", 356, 0},
      {"no item there", false, 1, 4, "AB", "......", 274, 1},
  };
  for (const Case& c : cases) {
    restart();
    const uint32_t srf = surface();
    uint32_t wnd = window(srf, 1, 20, 1, 20, 0);
    ASSERT_EQ(wm::wm_write_reg(twnd(wnd), "Co: ................", nullptr, nullptr), 1) << c.name;
    uint8_t cnv[kCnvSize] = {};
    std::string field(6, '.');
    if (c.numeric) {
      cv_elem e = test_elem(kElemBinary, 2);
      e.width = 6;
      e.hi = 5;
      std::memcpy(e.ds_mask, "99999", 5);
      ASSERT_EQ(cv_cmpl(cnv, &e, nullptr), 1) << c.name;
      put_le16(reinterpret_cast<uint8_t*>(field.data()), 7);
    } else {
      cv_elem e = test_elem(kElemAlpha, 6);
      ASSERT_EQ(cv_cmpl(cnv, &e, nullptr), 1) << c.name;
    }
    std::vector<uint8_t> item(wm::kItemSize);
    ALP_PREP(item.data());
    SET_ITM(item.data(), 6, 1, 3);
    const std::vector<uint32_t> handles = bind_value(item, cnv, field.data());
    ASSERT_EQ(wm::wm_insert_itm(twnd(wnd), item.data(), 0, 0xFFFFFFFFu, 0), 1) << c.name;
    WmShowReply reply;
    reply.key = 274;
    reply.typed.push_back(WmTyped{c.row, c.col, c.text});
    screen_standin_push_reply(reply);
    WmShowInfo show{};
    show.mode = 0x4A;
    show.srf = srf;
    show.wnd = wnd;
    WmShowReply got;
    ASSERT_EQ(wm_show_new(&show, nullptr, nullptr, nullptr, 1, nullptr, &got), c.result) << c.name;
    EXPECT_EQ(got.key, c.key) << c.name;
    std::string held = c.numeric ? std::to_string(get_le16(reinterpret_cast<const uint8_t*>(field.data()))) : field;
    EXPECT_EQ(held, c.want) << c.name;
    for (uint32_t h : handles) cv_addr_release(h);
  }
}

// An item's value and its caller's update state are named in its record by
// address handles: BLANK shows the item empty through the null display
// mode and keeps the value; a value the caller changes shows after its
// update (the model keeps what it was given until then); a show converts
// typed input into the value and sets the update state to 2; the handles
// stay the caller's when the item's window goes.
TEST_F(WmCalls, AnItemsValueAndUpdateStateLiveThroughAddressHandles) {
  const uint32_t srf = surface();
  uint32_t wnd = window(srf, 1, 20, 1, 20, 0);
  ASSERT_EQ(wm::wm_write_reg(twnd(wnd), nullptr, nullptr, nullptr), 1);
  uint8_t cnv[kCnvSize] = {};
  cv_elem e = test_elem(kElemAlpha, 4);
  ASSERT_EQ(cv_cmpl(cnv, &e, nullptr), 1);
  char value[4] = {'A', 'B', 'C', 'D'};
  uint8_t upd = 1;
  std::vector<uint8_t> item(wm::kItemSize);
  ALP_PREP(item.data());
  SET_ITM(item.data(), 4, 1, 2);
  const std::vector<uint32_t> handles = bind_value(item, cnv, value, &upd);
  ASSERT_EQ(wm::wm_insert_itm(twnd(wnd), item.data(), 0, 0xFFFFFFFFu, 0), 1);
  const wm::Twnd* w = screen_standin_window(wnd);
  const uint32_t itm = wm::wm_find_itm(const_cast<wm::Twnd*>(w), regions(wnd)[0]->handle, 1, 2);
  const std::vector<uint8_t> rec = wm::wm_read_itm(itm);
  ASSERT_GE(rec.size(), wm::kItemSize);
  const uint32_t value_h = get_le32(rec.data() + wm::item_off::cnv + cnv_off::int_addr);
  const uint32_t upd_h = get_le32(rec.data() + wm::item_off::mod_state);
  EXPECT_EQ(cv_addr_get(value_h), reinterpret_cast<uint8_t*>(value));
  EXPECT_EQ(cv_addr_get(upd_h), &upd);
  auto shown = [&] { return regions(wnd)[0]->text.substr(1, 4); };
  EXPECT_EQ(shown(), "ABCD");

  item[wm::item_off::cnv + cnv_off::addr_mode] = kCnvNull;
  ASSERT_EQ(wm::wm_upd_itm(twnd(wnd), item.data(), 0, 0, 0), 1);
  EXPECT_EQ(shown(), "    ");
  EXPECT_EQ(std::string(value, 4), "ABCD");
  EXPECT_EQ(upd, 1);

  item[wm::item_off::cnv + cnv_off::addr_mode] = kCnvViaAddr;
  ASSERT_EQ(wm::wm_upd_itm(twnd(wnd), item.data(), 0, 0, 0), 1);
  std::memcpy(value, "QRST", 4);
  WmShowInfo show{};
  show.mode = 0x42;
  show.srf = srf;
  show.wnd = wnd;
  ASSERT_EQ(wm_show_new(&show, nullptr, nullptr, nullptr, 1, nullptr, nullptr), 1);
  EXPECT_EQ(shown(), "ABCD");
  ASSERT_EQ(wm::wm_upd_itm(twnd(wnd), item.data(), 0, 0, 0), 1);
  EXPECT_EQ(shown(), "QRST");
  EXPECT_EQ(upd, 1);

  WmShowReply reply;
  reply.key = 274;
  reply.typed.push_back(WmTyped{1, 2, "WXYZ"});
  screen_standin_push_reply(reply);
  show.mode = 0x4A;
  ASSERT_EQ(wm_show_new(&show, nullptr, nullptr, nullptr, 1, nullptr, nullptr), 1);
  EXPECT_EQ(std::string(value, 4), "WXYZ");
  EXPECT_EQ(shown(), "WXYZ");
  EXPECT_EQ(upd, 2);

  // The handles are the caller's: the window going leaves them to it.
  ASSERT_EQ(wm::wm_detach(wm::wnd_handles().get(wnd), true), 1);
  EXPECT_EQ(cv_addr_get(value_h), reinterpret_cast<uint8_t*>(value));
  for (uint32_t h : handles) cv_addr_release(h);
}

// ---------------------------------------------------------------- scope levels

struct ScopeWork {
  uint32_t outer_srf;
  uint32_t inner_srf, inner_wnd, outer_wnd_on_inner, inner_wnd_on_outer;
  uint32_t level;
  bool jump;
};

void make_inner_windows(void* arg) {
  auto& w = *static_cast<ScopeWork*>(arg);
  w.level = com->com_scope_lvl;
  wm::SrfDef srf;
  wm_create_srf(&srf, w.level);
  w.inner_srf = srf.handle;
  wm::WndDef def;
  wm::INIT_WND(&def, 1, 1, 2, 10, 0);
  w.inner_wnd = attach(&def, w.inner_srf, w.level);
  w.outer_wnd_on_inner = attach(&def, w.inner_srf, w.level - 1);
  w.inner_wnd_on_outer = attach(&def, w.outer_srf, w.level);
  if (w.jump) scope_jump(5);
}

TEST_F(WmCalls, WindowsAndSurfacesEndWithTheirLevel) {
  for (bool jump : {false, true}) {
    SCOPED_TRACE(jump ? "left by a jump" : "returned");
    fresh();
    uint32_t outer_srf = surface(0, 0, com->com_scope_lvl);
    uint32_t outer_wnd = window(outer_srf, 2, 10, 2, 10, 0, com->com_scope_lvl);
    ScopeWork work{outer_srf, 0, 0, 0, 0, 0, jump};
    EXPECT_EQ(MARK(MARK_PLAIN, make_inner_windows, &work, ut_cleanup), jump ? 5u : 1u);
    EXPECT_EQ(work.level, com->com_scope_lvl + 1);
    EXPECT_EQ(screen_standin_surface(work.inner_srf), nullptr);
    EXPECT_EQ(screen_standin_window(work.inner_wnd), nullptr);
    EXPECT_EQ(screen_standin_window(work.inner_wnd_on_outer), nullptr);
    // An outer window on an inner surface ends with the surface.
    EXPECT_EQ(screen_standin_window(work.outer_wnd_on_inner), nullptr);
    ASSERT_NE(screen_standin_surface(outer_srf), nullptr);
    EXPECT_EQ(windows(outer_srf), std::vector<uint32_t>{outer_wnd});
    EXPECT_EQ(screen_standin_window_count(), 1u);
    EXPECT_EQ(screen_standin_surface_count(), 1u);
  }
}

// ---------------------------------------------------------------- feature bits

TEST_F(WmCalls, FeatureBitsAreSharedOnlyWhenAllAre) {
  EXPECT_EQ(tmnet_srv_check_feature(1), 0);
  EXPECT_EQ(tmnet_srv_check_feature2(0x40), 0);
  tmnet_handshake_reset(0x01, 0x48);
  struct {
    int (*check)(uint32_t);
    uint32_t bits;
    int want;
  } const cases[] = {
      {tmnet_srv_check_feature, 0x01, 1},  {tmnet_srv_check_feature, 0x03, 0},
      {tmnet_srv_check_feature, 0x02, 0},  {tmnet_srv_check_feature2, 0x40, 1},
      {tmnet_srv_check_feature2, 0x08, 1}, {tmnet_srv_check_feature2, 0x48, 1},
      {tmnet_srv_check_feature2, 0x01, 0}, {tmnet_srv_check_feature2, 0x50, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.check(c.bits), c.want) << c.bits;
  screen_standin_reset();
  EXPECT_EQ(tmnet_srv_check_feature(1), 0);
}

// ---------------------------------------------------------------- the call log

TEST_F(WmCalls, GoldenCallLogOfAShortSequence) {
  uint32_t srf = surface(10, 40, 2);
  wm::WndDef def;
  wm::INIT_WND(&def, 2, 3, 4, 20, 0);
  def.reg_size = {1, 20};
  def.scroll_type = 1;
  uint32_t wnd = attach(&def, srf, 2);
  ASSERT_EQ(wm::wm_reattach(wm::wnd_handles().get(wnd), wm::srf_handles().get(srf), {3, 3}), 1);
  ASSERT_EQ(wm::wm_deactv(wm::wnd_handles().get(wnd)), 1);
  wm::wm_actv(wm::wnd_handles().get(wnd));
  wm::wm_write_reg_ex(twnd(wnd), "first", nullptr, nullptr, nullptr);
  wm::wm_write_reg(twnd(wnd), "second", nullptr, nullptr);
  std::vector<uint8_t> item(wm::kItemSize);
  ALP_PREP(item.data());
  SET_ITM(item.data(), 3, 1, 2);
  wm::wm_insert_itm(twnd(wnd), item.data(), 0x6000000, 0xFFFFFFFFu, 0);
  wm::wm_upd_itm(twnd(wnd), item.data(), 0x10, 0x10, 0);
  wm::wm_upd_chr(twnd(wnd), chr(1, 1, 1, 5, 0x40).data(), 0x40);
  wm::wm_remove_itm(twnd(wnd), at(item), 0x3040, 0);
  // The region calls leave their work in the model: the item's text is
  // blanked, the run over columns 1 to 5 outlives it.
  EXPECT_EQ(texts(wnd), "first s");
  uint32_t mask = 0;
  uint8_t colour = 0;
  ASSERT_TRUE(screen_attr_at(wnd, 2, 1, 1, &mask, &colour));
  EXPECT_EQ(mask, 0x40u);
  ASSERT_TRUE(screen_attr_at(wnd, 2, 1, 5, &mask, &colour));
  EXPECT_EQ(mask, 0x40u);
  wm_sel_reg(wnd, 1);
  wm::wm_del_reg(wm::wnd_handles().get(wnd), 2);
  WmShowInfo show{};
  show.mode = 0x4A;
  show.srf = srf;
  wm_can_pan(&show, 1);
  WmShowReply reply;
  wm_show_new(&show, nullptr, nullptr, nullptr, 1, nullptr, &reply);
  wm_suspend();
  wm_resume();
  ASSERT_EQ(wm::wm_detach(wm::wnd_handles().get(wnd), true), 1);
  wm::wm_destroy_srf(wm::srf_handles().get(srf));
  EXPECT_EQ(wm::wnd_handles().find(wnd), nullptr);
  EXPECT_EQ(wm::srf_handles().find(srf), nullptr);
  const std::string sr = std::to_string(srf);
  const auto hex = [](uint32_t h) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08x", h);
    return std::string(b);
  };
  const std::vector<std::string> want = {
      "region 0x00100001 of window " + hex(wnd) + " written as 1",
      "region 0x00100002 of window " + hex(wnd) + " written as 2",
      "deleting (4) region 0x00100001",
      "deleting (4) region 0x00100002",
      "wm_can_pan srf=" + sr + " log=0 dir=1 -> 1",
      "wm_show_new mode=74 key=356 row=0 col=0 reg=0 scroll=0,0 -> 0",
      "wm_suspend",
      "wm_resume",
  };
  // The scripted front end's own lines (its start, screen and answers)
  // are not calls of screen.h; the region and item calls are the window
  // manager's own and log nothing but the deletions.
  std::vector<std::string> calls;
  for (const std::string& l : screen_standin_calls())
    if (l.rfind("fe ", 0) != 0) calls.push_back(l);
  EXPECT_EQ(calls, want);
}

}  // namespace
