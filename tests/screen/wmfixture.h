// A fresh headless window manager on a 24 x 80 screen for each test.
#pragma once

#include <gtest/gtest.h>

#include "foundation/com.h"
#include "screen/screen_testseam.h"

class WmHeadFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    com_fill();
    com->com_conn = 1;  // internal faults come back without the console
    com->com_scr_rows = com->com_act_rows = 24;
    com->com_scr_cols = com->com_act_cols = 80;
    screen_standin_reset();
  }
  void TearDown() override { screen_standin_reset(); }
};
