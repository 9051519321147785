// A fresh window manager on a 24 x 80 screen for each test: the
// memory-resident files, the window manager's model and the front end's
// stand-in afresh before and after.
#pragma once

#include <gtest/gtest.h>

#include "filemgr/filemgr_testseam.h"
#include "filemgr/filemgr.h"
#include "foundation/foundation.h"
#include "screen/screen_testseam.h"
#include "support/screen_record.h"
#include "screen/internal/wm2_wnd.h"
#include "support/wmstart.h"

class WmCallsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    com_fill();
    com->com_conn = 1;  // internal faults come back without the console
    com->com_scr_rows = com->com_act_rows = 24;
    com->com_scr_cols = com->com_act_cols = 80;
    if (fms_table(FMS_TYPE_MM) == nullptr) fms_init();
    fresh();
  }
  void TearDown() override { fresh(); }
  // The window manager's model, its memory and the front end afresh.
  static void fresh() {
    screen_standin_reset();
    wm::xwm_reset_for_tests();
    mmfile_reset_for_tests();
  }
};

// The same, with the scripted front end started and its keymap handed over,
// so that the shows of screen.h reach the window manager's show cycle.
class WmShowFixture : public WmCallsFixture {
 protected:
  void SetUp() override {
    WmCallsFixture::SetUp();
    ASSERT_TRUE(start_window_manager());
  }
  void TearDown() override {
    end_window_manager();
    WmCallsFixture::TearDown();
  }
  // fresh() with the front end started again.
  static void restart() {
    fresh();
    ASSERT_TRUE(start_window_manager());
  }
};

// A window attached by its definition to the surface a handle names (0:
// detached): its handle, 0 when refused.
inline uint32_t attach(wm::WndDef* def, uint32_t srf, uint32_t level) {
  return wm::wm_attach(def, wm::srf_handles().get(srf), level) ? def->handle : 0;
}
