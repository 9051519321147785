// The screen model: lists, the release of a scope level, and the rectangles
// of a surface as windows come and go.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/foundation.h"
#include "screen/internal/wm1.h"
#include "screen/internal/wm3_pos.h"
#include "wm1_tiling.h"
#include "wm1fixture.h"

namespace {

using namespace wm;

using WmModel = WmModelFixture;

std::vector<std::string> shown(const std::vector<Rect>& v) {
  std::vector<std::string> out;
  for (const Rect& r : v) out.push_back(rect_text(r));
  return out;
}

TEST(WmLists, AccessorsGiveZeroForNullAndReadOnlyTheirWord) {
  EXPECT_EQ(list_first(nullptr), nullptr);
  EXPECT_EQ(list_last(nullptr), nullptr);
  EXPECT_EQ(list_next(nullptr), nullptr);
  EXPECT_EQ(list_prev(nullptr), nullptr);
  int a, b;
  UtList head{&a, &b};
  UtLink link{&b, &a};
  EXPECT_EQ(list_first(&head), &a);
  EXPECT_EQ(list_last(&head), &b);
  EXPECT_EQ(list_next(&link), &a);
  EXPECT_EQ(list_prev(&link), &b);
}

TEST(WmLists, ConversionsFollowTheOriginAndTheRectangle) {
  Tsrf s;
  s.origin = {-2, -5};
  Pos out;
  LOG_TO_PHY(&out, {10, 20}, &s);
  EXPECT_EQ(out, (Pos{8, 15}));
  PHY_TO_LOG(&out, {8, 15}, &s);
  EXPECT_EQ(out, (Pos{10, 20}));
  Trect t{{0, 0, 30, 40, 35, 60, 6, 21, 0}, kPosLogical, 3, 7, 8, 27};
  SRF_TO_PHY(&out, {31, 45}, t);
  EXPECT_EQ(out, (Pos{4, 12}));
  EXPECT_EQ(wnd_pool_name(0x0010002A), " TW0010002A");
  EXPECT_EQ(wnd_pool_name(0x0010002A).size(), 11u);
}

TEST_F(WmModel, ASurfaceOfNoSizeIsTheWorkAreaWithOneRectangleOverThePlane) {
  Tsrf* s = wm_create_srf(0, 0, 2);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->rows, 21);
  EXPECT_EQ(s->cols, 80);
  EXPECT_EQ(s->mod, 1);
  EXPECT_EQ(shown(rect_all(s)), (std::vector<std::string>{"0/0 (1,1)-(2147483647,2147483647) 2147483647x2147483647 new"}));
}

// The lists are kept by scope, not by time: ending a level leaves a
// shallower window created later, and a deeper window on a shallower
// surface goes while the surface stays with one window fewer.
TEST_F(WmModel, EndingAScopeLevelReleasesItsWindowsAndSurfacesOnly) {
  Tsrf* outer = wm_create_srf(0, 0, 2);
  Twnd* deep = wm_new_wnd({1, 1}, {5, 10}, 4);
  Twnd* kept = wm_new_wnd({1, 1}, {5, 10}, 3);
  Twnd* later = wm_new_wnd({1, 1}, {3, 3}, 2);
  ASSERT_EQ(wm_reattach(kept, outer, {2, 2}), 1);
  ASSERT_EQ(wm_reattach(deep, outer, {4, 4}), 1);
  ASSERT_EQ(wm_reattach(later, outer, {9, 9}), 1);
  Tsrf* inner = wm_create_srf(10, 10, 4);
  EXPECT_EQ(outer->wnd_count, 3);
  // Window list by scope: later (2), kept (3), deep (4).
  std::vector<Twnd*> order;
  for (auto* w = static_cast<Twnd*>(list_first(&xwm().windows)); w != nullptr;
       w = static_cast<Twnd*>(list_next(&w->link)))
    order.push_back(w);
  EXPECT_EQ(order, (std::vector<Twnd*>{later, kept, deep}));
  const uint32_t deep_h = deep->handle, inner_h = inner->handle;
  wm::wm_clr_scope(4);
  EXPECT_FALSE(wnd_handles().valid(deep_h) && deep_h != 0);
  EXPECT_FALSE(srf_handles().valid(inner_h) && inner_h != 0);
  EXPECT_EQ(outer->wnd_count, 2);
  EXPECT_EQ(list_first(&outer->windows), kept);
  EXPECT_EQ(list_last(&outer->windows), later);
  EXPECT_EQ(list_first(&xwm().windows), later);
  EXPECT_EQ(list_last(&xwm().windows), kept);
  // The deep window's rectangles went with it.
  for (const Rect& r : rect_all(outer)) EXPECT_NE(r.owner, deep_h) << rect_text(r);
  EXPECT_EQ(tiling_fault(outer), "");
  wm::wm_clr_scope(2);
  EXPECT_EQ(list_first(&xwm().windows), nullptr);
  EXPECT_EQ(list_first(&xwm().surfaces), nullptr);
}

// A window inside another cuts it into four visible pieces and one piece
// under the new window; detaching the new window uncovers that piece and
// the outer window's rectangles merge back.
TEST_F(WmModel, AWindowInsideAnotherCutsItAndItsDetachMergesItBack) {
  Tsrf* s = wm_create_srf(0, 0, 2);
  Twnd* outer = wm_new_wnd({1, 1}, {10, 40}, 2);
  Twnd* inner = wm_new_wnd({1, 1}, {3, 11}, 2);
  ASSERT_EQ(wm_reattach(outer, s, {1, 1}), 1);
  const uint32_t o = outer->handle, i = inner->handle;
  auto mine = [&](uint32_t w) {
    std::vector<Rect> out;
    for (const Rect& r : rect_all(s))
      if (r.owner == w) out.push_back(r);
    return out;
  };
  std::vector<Rect> first = mine(o);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(rect_text(first[0]), "0/" + std::to_string(o) + " (1,1)-(10,40) 10x40 new");
  ASSERT_EQ(wm_reattach(inner, s, {4, 10}), 1);
  const std::string os = std::to_string(o), is = std::to_string(i);
  EXPECT_EQ(shown(mine(o)), (std::vector<std::string>{
                                "0/" + os + " (1,1)-(3,40) 3x40 new",
                                "0/" + os + " (4,1)-(6,9) 3x9 new",
                                is + "/" + os + " (4,10)-(6,20) 3x11 new",
                                "0/" + os + " (4,21)-(6,40) 3x20 new",
                                "0/" + os + " (7,1)-(10,40) 4x40 new",
                            }));
  EXPECT_EQ(shown(mine(i)), (std::vector<std::string>{"0/" + is + " (4,10)-(6,20) 3x11 new"}));
  ASSERT_EQ(wm_detach(inner, false), 1);
  EXPECT_EQ(shown(mine(o)), (std::vector<std::string>{"0/" + os + " (1,1)-(10,40) 10x40 new"}));
  EXPECT_TRUE(mine(i).empty());
}

// ---------------------------------------------------------------- property

TEST_F(WmModel, RandomAttachReattachAndDetachKeepThePlaneTiled) {
  for (uint32_t seed = 1; seed <= property_seed_count(12); ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Tsrf* s = wm_create_srf(0, 0, 2);
    std::vector<Twnd*> wnds;
    for (int k = 0; k < 6; ++k) wnds.push_back(wm_new_wnd({1, 1}, {pick(1, 12), pick(1, 50)}, 2));
    for (int step = 0; step < 40; ++step) {
      Twnd* w = wnds[size_t(pick(0, int(wnds.size()) - 1))];
      std::string what;
      if (w->srf != nullptr && pick(0, 2) == 0) {
        what = "detach";
        wm_detach(w, false);
      } else {
        what = "attach";
        wm_reattach(w, s, {pick(1, 20), pick(1, 70)});
      }
      std::string fault = tiling_fault(s);
      ASSERT_EQ(fault, "") << "seed " << seed << " step " << step << " " << what;
    }
    for (Twnd* w : wnds) wm_detach(w, true);
    ASSERT_EQ(tiling_fault(s), "") << "seed " << seed << " all detached";
    for (const Rect& r : rect_all(s)) ASSERT_EQ(r.owner, 0u) << "seed " << seed << " " << rect_text(r);
    wm_destroy_srf(s);
  }
}

// The same on a logical surface shown through the physical one, with the
// surface panned through pan_scr under both pan settings and the cursor
// placed through pos between the steps: the rectangles stay tiled, a pan
// leaves the origin at most 0 (pos may shift it past 0 to land a cursor
// near the surface's top on its landing row), and a logical cursor lands
// on the work area's cell where its surface position shows.
TEST_F(WmModel, PanningAndPlacingTheCursorKeepThePlaneTiledAndTheCursorShown) {
  for (uint32_t seed = 1; seed <= property_seed_count(8); ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Tsrf* phys = wm_create_srf(0, 0, 2);
    Tsrf* log = wm_create_srf(60, 160, 2);
    ShowInfo si;
    si.phys = phys;
    si.log = log;
    // The visible band from its first cell; a cursor above it lands on
    // row 3, one below it two rows above the band's end.
    const Pos view[4] = {{1, 1}, {0, 0}, {3, 1}, {-2, 0}};
    std::copy(std::begin(view), std::end(view), si.view);
    std::vector<Twnd*> wnds;
    for (int k = 0; k < 5; ++k) wnds.push_back(wm_new_wnd({1, 1}, {pick(1, 20), pick(1, 90)}, 2));
    for (int step = 0; step < 60; ++step) {
      Twnd* w = wnds[size_t(pick(0, int(wnds.size()) - 1))];
      std::string what;
      switch (pick(0, 3)) {
        case 0:
          what = "detach";
          if (w->srf != nullptr) wm_detach(w, false);
          break;
        case 1:
          what = "attach";
          wm_reattach(w, log, {pick(1, 40), pick(1, 70)});
          break;
        case 2: {
          com->com_pan_bits = uint8_t(pick(0, 1) == 0 ? 1 : 3);
          const int32_t key = pick(kPanFirst, kPanLast);
          what = "pan " + std::to_string(key) + " bits " + std::to_string(com->com_pan_bits);
          ASSERT_EQ(pan_scr(&si, key), 1) << "seed " << seed << " step " << step << " " << what;
          ASSERT_LE(log->origin.row, 0) << "seed " << seed << " step " << step << " " << what;
          ASSERT_LE(log->origin.col, 0) << "seed " << seed << " step " << step << " " << what;
          break;
        }
        default: {
          si.log_cursor = {pick(1, 60), pick(1, 160)};
          what = "pos " + std::to_string(si.log_cursor.row) + "," + std::to_string(si.log_cursor.col);
          Pos cursor;
          ASSERT_EQ(pos(&si, &cursor, kPosLogical), 1) << "seed " << seed << " step " << step << " " << what;
          EXPECT_EQ(cursor.row, si.log_cursor.row + log->origin.row) << "seed " << seed << " step " << step << " " << what;
          EXPECT_EQ(cursor.col, si.log_cursor.col + log->origin.col) << "seed " << seed << " step " << step << " " << what;
          EXPECT_GE(cursor.row, 1);
          EXPECT_LE(cursor.row, int32_t(com->com_scr_rows) - 3) << "on the work area";
          EXPECT_GE(cursor.col, 1);
          EXPECT_LE(cursor.col, int32_t(com->com_scr_cols));
          EXPECT_EQ(phys->cursor, cursor);
          break;
        }
      }
      ASSERT_EQ(tiling_fault(log), "") << "seed " << seed << " step " << step << " " << what;
      ASSERT_EQ(tiling_fault(phys), "") << "seed " << seed << " step " << step << " " << what;
    }
    for (Twnd* w : wnds) wm_detach(w, true);
    wm_destroy_srf(log);
    wm_destroy_srf(phys);
  }
  com->com_pan_bits = 0;
}

}  // namespace
