// The show calls of screen.h on the window manager: whether a show block's
// logical surface can pan, by the window manager's own rule, and the line
// each call leaves in the call log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/foundation.h"
#include "screen/internal/scrsvc.h"
#include "support/screen_record.h"
#include "screen/internal/wm2_wnd.h"
#include "screen/internal/wm3_pos.h"
#include "wmfixture.h"

namespace {

class WmShowCall : public WmCallsFixture {
 protected:
  uint32_t surface(int16_t rows, int16_t cols) {
    wm::SrfDef def;
    def.rows = rows;
    def.cols = cols;
    EXPECT_EQ(wm_create_srf(&def, 1), 1);
    return def.handle;
  }
  // A window of rows x cols at (row, col) on a surface.
  void window(uint32_t srf, int16_t row, int16_t col, int16_t rows, int16_t cols) {
    wm::WndDef def;
    wm::INIT_WND(&def, row, col, rows, cols, 0);
    EXPECT_NE(attach(&def, srf, 1), 0u);
  }
};

TEST_F(WmShowCall, CanPanComparesTheLogicalEdgesWithThePhysicalSurface) {
  com->com_pan_bits = 1;
  const uint32_t phys = surface(0, 0);  // the work area: 21 x 80
  const uint32_t large = surface(40, 120);
  window(large, 2, 3, 29, 98);  // lowest edge 30, rightmost 100
  window(large, 1, 1, 5, 5);
  const uint32_t fits = surface(0, 0);
  window(fits, 1, 1, 10, 40);
  struct Case {
    const char* name;
    uint32_t log;
    std::vector<int32_t> keys;  // pan keys pressed first
    int up, down, left, right;
  };
  const Case cases[] = {
      {"larger, at the top left", large, {10000, 10002}, 0, 1, 0, 1},
      {"larger, at the bottom right", large, {10001, 10003}, 1, 0, 1, 0},
      {"larger, a row and a column in", large, {10000, 10002, 10006, 10010}, 1, 1, 1, 1},
      {"fits, at rest", fits, {}, 0, 0, 0, 0},
      {"fits, after the far edges", fits, {10001, 10003}, 0, 0, 0, 0},
      {"no logical surface", 0, {}, 1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wm::ShowInfo si;
    si.phys = wm::srf_handles().get(phys);
    si.log = c.log != 0 ? wm::srf_handles().get(c.log) : nullptr;
    for (int32_t k : c.keys) ASSERT_EQ(wm::pan_scr(&si, k), 1);
    WmShowInfo show{};
    show.srf = phys;
    show.log_srf = c.log;
    screen_standin_calls().clear();
    EXPECT_EQ(wm_can_pan(&show, 0), c.up);
    EXPECT_EQ(wm_can_pan(&show, 1), c.down);
    EXPECT_EQ(wm_can_pan(&show, 2), c.left);
    EXPECT_EQ(wm_can_pan(&show, 3), c.right);
    EXPECT_EQ(wm_can_pan(&show, 4), 1);  // no such direction
    ASSERT_EQ(screen_standin_calls().size(), 5u);
    EXPECT_EQ(screen_standin_calls()[1], "wm_can_pan srf=" + std::to_string(phys) + " log=" + std::to_string(c.log) +
                                             " dir=1 -> " + std::to_string(c.down));
  }
  EXPECT_EQ(::wm_can_pan(nullptr, 1), 1);
}

}  // namespace
