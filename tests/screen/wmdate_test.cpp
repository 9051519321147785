// Dates of items in their universal form: wm_get_date and wm_set_date over
// a date item on a scripted screen.
#include "screen/internal/wmdate.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "screen/screen_testseam.h"
#include "screen/internal/tmnet_conn.h"
#include "screen/internal/tmnet_msg.h"
#include "screen/internal/tmnet_srv.h"
#include "screen/internal/wm1.h"
#include "screen/internal/wm2_reg.h"
#include "screen/internal/wm2_wnd.h"
#include "screen/internal/wm3_pos.h"
#include "screen/internal/wm3_show.h"
#include "screen/internal/wmfe_script.h"
#include "tmnet_fixture.h"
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

  std::string shown() { return wm_item_shown(&date_info_); }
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

// The client's date request, served while the server waits for a reply:
// the date item at the position takes the date and its text as shown goes
// back; no date item there, or no date, gets length 0 and changes nothing.
TEST_F(WmDate, TheClientsDateRequestGetsTheItemsText) {
  using Bytes = std::vector<uint8_t>;
  tmnet_reset_all();
  tmnet_msg_reset_for_tests();
  tmnet_set_role(TMNET_ROLE_ENGINE);
  tmnet_srv_install_requests();
  tmnet_handshake_reset(TMNET_FEATURE_GUI, 0);
  SockPair sp;
  uint32_t h = 0;
  tmnet_conn_new(&h)->sock = sp.fd[0];
  auto request = [](uint8_t row, uint8_t col, const char* date) {
    Bytes b = {0, 0, 0, 0, TMNET_MSG_FORMAT_DATE, 0, 0, 0, row, col};
    b.insert(b.end(), date, date + 16);
    return b;
  };
  struct Case {
    const char* what;
    Bytes request;
    Bytes answer;  // after the answer's header
    const char* shown;
  } const cases[] = {
      {"a date item", request(3, 6, "2026121500000000"), {3, 6, 0, 10, '1', '2', '/', '1', '5', '/', '2', '0', '2', '6'},
       "12/15/2026"},
      {"no item there", request(1, 1, "1999022800000000"), {1, 1, 0, 0}, "12/15/2026"},
      {"a number item", request(3, 24, "1999022800000000"), {3, 24, 0, 0}, "12/15/2026"},
      {"no date", request(3, 6, "2026133100000000"), {3, 6, 0, 0}, "12/15/2026"},
      {"the last position", request(255, 255, "1999022800000000"), {255, 255, 0, 0}, "12/15/2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(write(sp.fd[1], c.request.data(), c.request.size()), ssize_t(c.request.size()));
    const Bytes reply = {0, 0, 0, 2, TMNET_MSG_REPLY, 0, 0, 0, 1, 5};
    ASSERT_EQ(write(sp.fd[1], reply.data(), reply.size()), ssize_t(reply.size()));
    uint8_t got[2] = {};
    ASSERT_EQ(tmnet_recv_msg(tmnet_conn_of(h), TMNET_MSG_REPLY | TMNET_MSG_HEADER, 2, got), 1);
    EXPECT_EQ(got[1], 5);
    const Bytes answer = read_waiting(sp.fd[1]);
    ASSERT_GE(answer.size(), 8u);
    EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 8), (Bytes{0, 0, 0, 4, TMNET_MSG_DATE_TEXT, 0, 0, 0}));
    EXPECT_EQ(Bytes(answer.begin() + 8, answer.end()), c.answer);
    EXPECT_EQ(shown(), c.shown);
  }
  tmnet_conn_free(h);
  tmnet_handshake_reset();
  tmnet_msg_reset_for_tests();
  tmnet_reset_all();
}

}  // namespace
