// The window manager's region calls given handles that name nothing any
// more, texts that do not fit and operations in a random order: every call
// answers 0 with its internal error or keeps the model whole.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "procrt/procrt.h"
#include "foundation/foundation.h"
#include "screen/internal/scrsvc.h"
#include "support/screen_record.h"
#include "screen/internal/wm2_reg.h"
#include "screen/internal/wm2_wnd.h"
#include "wm1fixture.h"
#include "wmfixture.h"

namespace {

// The text of a window's first region.
std::string first_text(uint32_t wnd) {
  const wm::Twnd* w = screen_standin_window(wnd);
  const auto* g = w != nullptr ? static_cast<const wm::Treg*>(wm::list_first(&w->regions)) : nullptr;
  return g != nullptr ? g->text : "";
}

class RobustWmCalls : public WmCallsFixture {};

// A long session (a batch job ends a scope level per record) keeps only the
// latest calls in memory, the newest last.
TEST_F(RobustWmCalls, TheCallListOfALongSessionKeepsOnlyTheLatestCalls) {
  for (int i = 0; i < 100000; ++i) wm_log("call " + std::to_string(i));
  const std::vector<std::string>& calls = screen_standin_calls();
  EXPECT_LE(calls.size(), 20000u);
  EXPECT_GE(calls.size(), 10000u);
  wm_log("the last call");
  EXPECT_EQ(calls.back(), "the last call");
}

// A window whose level has ended: each call on it is refused.
TEST_F(RobustWmCalls, CallsOnAWindowOfAnEndedLevelAreRefused) {
  wm::SrfDef srf;
  ASSERT_EQ(wm_create_srf(&srf, 1), 1);
  wm::WndDef def;
  wm::INIT_WND(&def, 1, 1, 4, 10, 0);
  uint32_t wnd = attach(&def, srf.handle, 3);
  ASSERT_NE(wnd, 0u);
  wm::wm_clr_scope(3);
  ASSERT_EQ(screen_standin_window(wnd), nullptr);

  std::vector<uint8_t> item(wm::kItemSize);
  ALP_PREP(item.data());
  SET_ITM(item.data(), 1, 1, 1);
  uint8_t run[wm::kCallerChrSize];
  wm::caller_chr_put(run, {1, 1, 1, 1, 1, 0, 0, 0});
  WmRegState state{};
  // The window manager's calls on what the handle table gives for the
  // handle: each refused with its internal error.
  const auto gone_wnd = [&] { return wm::wnd_handles().find(wnd); };
  struct Refused {
    const char* fault;
    std::function<int()> call;
  };
  const std::vector<Refused> calls = {
      {"wm_write_reg() - bad reg", [&] { return wm::wm_write_reg(gone_wnd(), "x", nullptr, nullptr); }},
      {"wm_write_reg() - bad reg", [&] { return wm::wm_write_reg_ex(gone_wnd(), "x", nullptr, nullptr, nullptr); }},
      {"wm_upd_reg() - bad reg", [&] { return wm::wm_upd_reg(gone_wnd(), nullptr, nullptr); }},
      {"wm_upd_reg() - bad reg", [&] { return wm::wm_upd_reg_ex(gone_wnd(), nullptr, nullptr, nullptr); }},
      {"wm_upd_reg_wdgt() - bad wnd", [&] { return wm::wm_upd_reg_wdgt(gone_wnd(), nullptr); }},
      {"wm_sel_reg - bad reg", [&] { return wm_sel_reg(wnd, 1); }},
      {"wm_insert_itm() - bad reg", [&] { return wm::wm_insert_itm(gone_wnd(), item.data(), 0, 0xFFFFFFFFu, 0); }},
      {"wm_upd_itm  - bad  reg", [&] { return wm::wm_upd_itm(gone_wnd(), item.data(), 0, 0xFFFFFFFFu, 0); }},
      {"wm_remove_itm() - bad reg", [&] { return wm::wm_remove_itm(gone_wnd(), {1, 1}, 0, 0); }},
      {"wm_upd_chr() - bad reg", [&] { return wm::wm_upd_chr(gone_wnd(), run, 1); }},
      {"wm_set_menus - bad reg", [&] {
         const std::vector<WmMenuEntry> menus[kWmMenus];
         return wm::wm_set_menus(gone_wnd(), menus);
       }},
  };
  for (const Refused& c : calls) {
    int result = -1;
    EXPECT_NE(fault_of([&] { result = c.call(); }).find(c.fault), std::string::npos) << c.fault;
    EXPECT_EQ(result, 0) << c.fault;
  }
  // Reading the regions of a window that is gone answers 0 and says nothing.
  EXPECT_EQ(fault_of([&] { EXPECT_EQ(wm_reg_state(wnd, &state), 0); }), "");
  // The window manager's own calls find no window behind the handle.
  wm::Twnd* gone = wm::wnd_handles().get(wnd);
  EXPECT_EQ(gone, nullptr);
  EXPECT_EQ(wm::wm_reattach(gone, wm::srf_handles().get(srf.handle), {1, 1}), 0);
  EXPECT_EQ(wm::wm_deactv(gone), 0);
  EXPECT_EQ(wm::wm_detach(gone, true), 0);
  EXPECT_EQ(wm::wm_del_reg(gone, 0), 0);
  EXPECT_EQ(screen_standin_window_count(), 0u);
  wm::Tsrf* s = wm::srf_handles().get(srf.handle);
  ASSERT_NE(s, nullptr);  // the surface's level goes on
  wm::wm_destroy_srf(s);
  EXPECT_EQ(wm::srf_handles().find(srf.handle), nullptr);
}

// Texts longer than the region are cut, shorter ones blank-padded; a
// window refused at its position leaves no handle behind.
TEST_F(RobustWmCalls, TextsAreCutToTheRegionAndRefusedWindowsLeaveNothing) {
  wm::SrfDef srf;
  ASSERT_EQ(wm_create_srf(&srf, 1), 1);
  wm::WndDef def;
  wm::INIT_WND(&def, 1, 1, 2, 3, 0);
  uint32_t wnd = attach(&def, srf.handle, 1);
  ASSERT_EQ(wm::wm_write_reg(wm::wnd_handles().find(wnd), "abcdefghijklmnop", nullptr, nullptr), 1);
  EXPECT_EQ(first_text(wnd), "abcdef");
  ASSERT_EQ(wm::wm_write_reg(wm::wnd_handles().find(wnd), "ab", nullptr, nullptr), 1);
  EXPECT_EQ(first_text(wnd), "ab    ");

  wm::INIT_WND(&def, -40, 1, 2, 3, 0);
  EXPECT_EQ(attach(&def, srf.handle, 1), 0u);
  wm::INIT_WND(&def, 1, 1, 0, 3, 0);
  EXPECT_EQ(attach(&def, srf.handle, 1), 0u);
  EXPECT_EQ(screen_standin_window_count(), 1u);
  const wm::Tsrf* s = screen_standin_surface(srf.handle);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->wnd_count, 1u);
  EXPECT_EQ(static_cast<const wm::Twnd*>(wm::list_first(&s->windows))->handle, wnd);
}

// Writes, selections and deletes in a random order on windows of every
// scroll type: the placed lines never pass the cells, the current and
// selected numbers stay within the regions, and the full state agrees
// with the regions left over. wm_reg_state only reads: it is not logged.
TEST_F(RobustWmCalls, RandomWritesAndDeletesKeepTheBookkeepingWhole) {
  std::mt19937 rng(20261213);
  wm::SrfDef srf;
  ASSERT_EQ(wm_create_srf(&srf, 1), 1);
  for (uint8_t scroll = 0; scroll <= 4; ++scroll) {
    wm::WndDef def;
    wm::INIT_WND(&def, 1, 1, 6, 20, 0);
    def.scroll_type = scroll;
    def.reg_size = {scroll == 0 ? 6 : 2, scroll == 0 ? 20 : 10};
    uint32_t wnd = attach(&def, srf.handle, 1);
    ASSERT_NE(wnd, 0u);
    for (int step = 0; step < 400; ++step) {
      WmRegState before{};
      wm_reg_state(wnd, &before);
      switch (rng() % 4) {
        case 0:
        case 1:
          ASSERT_EQ(wm::wm_write_reg(wm::wnd_handles().find(wnd), "line", nullptr, nullptr), 1);
          break;
        case 2:
          wm_sel_reg(wnd, uint16_t(rng() % (before.regions + 2)));
          break;
        default:
          if (before.regions != 0) {
            ASSERT_EQ(wm::wm_del_reg(wm::wnd_handles().get(wnd), uint16_t(rng() % (before.regions + 1))), 1);
          }
          break;
      }
      WmRegState s{};
      ASSERT_EQ(wm_reg_state(wnd, &s), 1);
      SCOPED_TRACE("scroll type " + std::to_string(scroll) + ", step " + std::to_string(step));
      ASSERT_LE(s.lines_in_use, s.regions);
      ASSERT_LE(s.cur_line, s.regions);
      if (s.regions != 0) {
        ASSERT_GE(s.lines_in_use, 1);
      }
      if (scroll <= 2) {
        ASSERT_LE(s.lines_in_use, s.line_count);
        uint8_t want = s.regions < s.line_count || s.free_lines != 0 ? 0
                       : s.regions == s.line_count                   ? 1
                       : s.regions == s.line_count + 1               ? 2
                                                                     : 3;
        ASSERT_EQ(s.full, want);
      }
      // (Scroll type 4 also counts a last region cut by the bottom.)
      if (scroll <= 3 && s.full >= 2) {
        ASSERT_GT(s.regions, s.lines_in_use);
      }
    }
  }
}

}  // namespace
