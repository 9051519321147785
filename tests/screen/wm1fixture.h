// A fresh screen model on a 24 x 80 screen for each test: the memory-resident
// files and the window manager's context reset before and after.
#pragma once

#include <gtest/gtest.h>

#include "filemgr/fms.h"
#include "filemgr/mmfile.h"
#include "screen/wm1.h"
#include "screen/wm2_wnd.h"
#include "wmfixture.h"

class WmModelFixture : public WmHeadFixture {
 protected:
  void SetUp() override {
    WmHeadFixture::SetUp();
    if (fms_table(FMS_TYPE_MM) == nullptr) fms_init();
    mmfile_reset_for_tests();
    wm::xwm_reset_for_tests();
  }
  void TearDown() override {
    wm::xwm_reset_for_tests();
    mmfile_reset_for_tests();
    WmHeadFixture::TearDown();
  }
};

// A window of scroll type `type` with cells of `reg`, attached to nothing.
inline wm::Twnd* scrolling_wnd(wm::Pos size, uint8_t type, wm::Pos reg) {
  wm::WndDef d;
  wm::INIT_WND(&d, 1, 1, size.row, size.col, 0);
  d.scroll_type = type;
  d.reg_size = reg;
  return wm::WM__ATTACH(&d, nullptr, 2);
}
