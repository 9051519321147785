// Dates of items in their universal form: wm_get_date and wm_set_date over
// a date item on a scripted screen.
#include "screen/wmdate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/cnv.h"
#include "foundation/coding.h"
#include "foundation/com.h"
#include "foundation/cv.h"
#include "screen/wm1.h"
#include "screen/wm2_reg.h"
#include "screen/wm2_wnd.h"
#include "screen/wm3_pos.h"
#include "screen/wm3_show.h"
#include "screen/wmfe_script.h"
#include "wm1fixture.h"

namespace {

using namespace wm;

// A window at row 3, column 5 holding a binary calendar date shown as
// MM/DD/CCYY at column 2 of its region, and a number beside it.
class WmDate : public WmModelFixture {
 protected:
  void SetUp() override {
    WmModelFixture::SetUp();
    com->com_gbl_scope = 1;
    scr_reset_for_tests();
    com->com_conn = 0;  // the scripted front end
    com->com_detached = 1;
    ASSERT_EQ(wm_start_front(0, 0), 1);
    Tsrf* phys = wm_create_srf(0, 0, 2);
    WndDef d;
    INIT_WND(&d, 3, 5, 4, 30, 0);
    w_ = WM_ATTACH(&d, phys, 2);
    ASSERT_NE(put_text_reg(w_, ""), nullptr);
    cv_elem e{};
    e.type = kElemDateBg;
    e.int_len = 4;
    e.hi = 8;
    e.lo = 5;
    e.rows = 1;
    e.width = 10;
    std::memset(e.st_mask, ' ', sizeof e.st_mask);
    std::memset(e.ds_mask, ' ', sizeof e.ds_mask);
    std::memcpy(e.ds_mask, "06/05/8877", 10);
    item(1, 2, e, date_);
    cv_elem n{};
    n.type = kElemBinary;
    n.int_len = 4;
    n.hi = 4;
    n.rows = 1;
    n.width = 4;
    std::memset(n.st_mask, ' ', sizeof n.st_mask);
    std::memset(n.ds_mask, ' ', sizeof n.ds_mask);
    std::memset(n.ds_mask, '9', 4);
    item(1, 20, n, number_);
    si_.phys = phys;
    si_.mode = kModeRedraw;
    reset_srf(si_);
    ASSERT_EQ(wm_get_itm({3, 6}, &date_info_, false), 1);
    ASSERT_EQ(wm_get_itm({3, 24}, &number_info_, false), 1);
  }
  void TearDown() override {
    for (uint32_t h : values_) cv_addr_release(h);
    com->com_conn = 1;
    WmModelFixture::TearDown();
    scr_reset_for_tests();
  }

  void item(int32_t row, int32_t col, const cv_elem& e, uint8_t* value) {
    const uint32_t h = insert_value_item(w_, row, col, e, value, 0x0040);
    ASSERT_NE(h, 0u);
    values_.push_back(h);
  }

  // The date item's text as its region shows it.
  std::string shown() {
    const std::vector<uint8_t> rec = wm_read_itm(date_info_.item);
    const Treg* g = reg_handles().get(get_le32(rec.data() + item_off::region));
    return g != nullptr ? item_shown_text(g, rec.data()) : "(no region)";
  }
  std::string got(const uint8_t* value = nullptr) {
    char out[16];
    std::memset(out, '#', sizeof out);
    if (wm_get_date(&date_info_, out, value) != 1) return "(none)";
    return std::string(out, sizeof out);
  }

  Twnd* w_ = nullptr;
  ShowInfo si_;
  uint8_t date_[4] = {};
  uint8_t number_[4] = {};
  ItemInfo date_info_, number_info_;
  std::vector<uint32_t> values_;
};

// A date set in universal form reads back the same, with "--" for the parts
// the item does not hold, and the item shows it in its own form.
TEST_F(WmDate, ADateSetReadsBackAndIsShownInTheItemsForm) {
  struct Case {
    const char* set;
    const char* back;
    const char* shown;
  } const cases[] = {
      {"2026121513450000", "20261215--------", "12/15/2026"},
      {"19990228--------", "19990228--------", "02/28/1999"},
      {"20000229--------", "20000229--------", "02/29/2000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    ASSERT_EQ(wm_set_date(&date_info_, c.set), 1);
    EXPECT_EQ(got(), c.back);
    EXPECT_EQ(shown(), c.shown);
  }
}

// With a value given, the date is read there, not at the item's value.
TEST_F(WmDate, AGivenValueIsReadInsteadOfTheItems) {
  ASSERT_EQ(wm_set_date(&date_info_, "2001010100000000"), 1);
  uint8_t kept[4];
  std::memcpy(kept, date_, sizeof kept);
  ASSERT_EQ(wm_set_date(&date_info_, "2030063000000000"), 1);
  EXPECT_EQ(got(kept), "20010101--------");
  EXPECT_EQ(got(), "20300630--------");
}

// What is no date (a part out of its range, letters, a gap, blanks instead
// of the "--" of a part not given), or no date item, changes nothing and
// answers 0.
TEST_F(WmDate, WhatIsNoDateChangesNothing) {
  ASSERT_EQ(wm_set_date(&date_info_, "2026121500000000"), 1);
  const std::vector<uint8_t> before(date_, date_ + sizeof date_);
  for (const char* bad : {"2026131500000000", "20261232--------", "ABCDEFGHIJKLMNOP", "2026--15--------",
                          "20261215        "}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(wm_set_date(&date_info_, bad), 0);
    EXPECT_EQ(std::vector<uint8_t>(date_, date_ + sizeof date_), before);
    EXPECT_EQ(shown(), "12/15/2026");
  }
  char out[16];
  EXPECT_EQ(wm_set_date(&number_info_, "2026121500000000"), 0);
  EXPECT_EQ(wm_get_date(&number_info_, out, nullptr), 0);
  EXPECT_EQ(wm_set_date(nullptr, "2026121500000000"), 0);
  EXPECT_EQ(wm_get_date(nullptr, out, nullptr), 0);
  EXPECT_EQ(wm_set_date(&date_info_, nullptr), 0);
  ItemInfo none;
  EXPECT_EQ(wm_get_date(&none, out, nullptr), 0);
}

}  // namespace
