// The menu executor: the status line it builds once (KIVO_MSG centred and
// cut, the key-map item's column on a wide and a narrow screen), the
// status window and key-map item it puts up, and a frame result other
// than 5 ending the menu with INVOC_CANCEL after a system error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "foundation/cnv.h"
#include "foundation/coding.h"
#include "foundation/cv.h"
#include "foundation/os.h"
#include "fp_fixture.h"
#include "procrt/ip.h"
#include "procrt/mp.h"
#include "screen/screen_testseam.h"

namespace {

class MpSession : public FpSession {
 protected:
  void SetUp() override {
    FpSession::SetUp();
    if (HasFatalFailure()) return;
    cols = com->com_scr_cols;
    invoc_name(pcb.invoc, "TST", "01", PT_MENU, "MAIN", 'k');
  }
  // A wide screen and a status surface of the session for mp_setup.
  void status_surface() {
    com->com_scr_cols = 80;
    mp_init();
    WmSrfDef s{};
    ASSERT_EQ(wm_create_srf(&s, com->com_gbl_scope), 1);
    stat_was = com->com_stat_srf;
    com->com_stat_srf = srf = s.srf;
  }
  void TearDown() override {
    if (srf != 0) com->com_stat_srf = stat_was;
    unsetenv("KIVO_MSG");
    com->com_scr_cols = cols;
    mp_init();
    FpSession::TearDown();
  }
  uint32_t cols = 0;
  uint32_t srf = 0, stat_was = 0;
};

TEST_F(MpSession, AMessageLongerThanTheScreenIsCut) {
  com->com_scr_cols = 20;
  setenv("KIVO_MSG", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 1);
  mp_init();
  EXPECT_EQ(std::string(mp_stat_text()), "ABCDEFGHIJKLMNOPQRST");
}

TEST_F(MpSession, AShortMessageIsCentred) {
  com->com_scr_cols = 10;
  setenv("KIVO_MSG", "AB", 1);
  mp_init();
  EXPECT_EQ(std::string(mp_stat_text()), "    AB    ");
}

TEST_F(MpSession, TheKeyMapItemFollowsTheLabelOnAWideScreenAndStandsInColumnOneOnANarrowOne) {
  const std::string label = ip_trimmed_msg(300530, 132);
  const std::string report = ip_trimmed_msg(300520, 132);
  com->com_scr_cols = uint32_t(label.size() + report.size() + 22);
  mp_init();
  EXPECT_EQ(mp_key_col(), int(label.size()) + 2);
  EXPECT_EQ(std::string(mp_stat_text()).substr(0, label.size()), label);
  com->com_scr_cols = uint32_t(label.size() + report.size() + 21);
  mp_init();
  EXPECT_EQ(mp_key_col(), 1);
  EXPECT_EQ(std::string(mp_stat_text()), std::string(com->com_scr_cols, ' '));
}

TEST_F(MpSession, SetUpPutsTheStatusTextAndTheKeyMapItemOnTheStatusSurface) {
  status_surface();
  screen_standin_calls().clear();
  EXPECT_EQ(mp_setup(&pcb), INVOC_OK);
  std::string calls;
  for (const auto& l : screen_standin_calls()) calls += l + "\n";
  EXPECT_NE(calls.find("wm_attach 3 1 1 80 " + std::to_string(srf)), std::string::npos) << calls;
  EXPECT_NE(calls.find("col=" + std::to_string(mp_key_col()) + " bits=16"), std::string::npos) << calls;
  EXPECT_EQ(mp_cleanup(&pcb), INVOC_OK);
}

// The key-map item shows the option record's key-map name through a
// conversion of a 10-character alpha element, in the status line and
// again when the status is updated.
TEST_F(MpSession, TheKeyMapItemShowsTheOptionRecordsKeyMapName) {
  status_surface();
  pcb.pdf7 = opt();
  put_text(opt() + kPdf7KeyMap, 10, "MENU ENTRY");
  ASSERT_EQ(mp_setup(&pcb), INVOC_OK);
  const WmHeadItem* item = nullptr;
  for (uint32_t w = 1; w < 100 && item == nullptr; ++w) {
    const WmHeadWindow* win = screen_standin_window(w);
    if (win == nullptr || win->srf != srf) continue;
    for (const WmHeadRegion& r : win->regions)
      if (auto it = r.items.find({1, mp_key_col()}); it != r.items.end()) item = &it->second;
  }
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->def.value, opt() + kPdf7KeyMap);
  ASSERT_NE(item->def.cnv, nullptr);
  EXPECT_EQ(item->def.cnv[cnv_off::type], kElemAlpha);
  EXPECT_EQ(get_le16(item->def.cnv + cnv_off::int_len), 10);
  std::vector<uint8_t> other(kPdf7Size, 0);
  pcb.pdf7 = other.data();
  mp_upd_stat(&pcb);
  EXPECT_EQ(item->def.value, other.data() + kPdf7KeyMap);
  EXPECT_EQ(mp_cleanup(&pcb), INVOC_OK);
  pcb.pdf7 = nullptr;
}

// After both interactive executors started, in the start-up's order (the
// menu executor first), the status refresh of a MENU process still
// reaches its key-map item.
TEST_F(MpSession, TheStatusRefreshOfAMenuProcessReachesItsKeyMapItemAfterTheInputExecutorStarts) {
  status_surface();
  ASSERT_EQ(ip_init(), 1);
  pcb.pdf7 = opt();
  ASSERT_EQ(mp_setup(&pcb), INVOC_OK);
  std::vector<uint8_t> other(kPdf7Size, 0);
  pcb.pdf7 = other.data();
  screen_standin_calls().clear();
  pi_upd_stat(&pcb);
  std::string calls;
  for (const auto& l : screen_standin_calls()) calls += l + "\n";
  EXPECT_NE(calls.find("wm_upd_itm"), std::string::npos) << calls;
  EXPECT_EQ(mp_cleanup(&pcb), INVOC_OK);
  pcb.pdf7 = nullptr;
}

TEST_F(MpSession, AFrameResultOtherThanFiveCancelsAfterASystemError) {
  int shown = 0;
  pi_sys_register("0LA", "SHOW CASSERT", [&shown](uint8_t*) -> uint32_t {
    ++shown;
    return INVOC_END;
  });
  const uint8_t was_ready = os_ready;
  os_ready = 1;
  frames({Frm{}});  // a frame without images: it ends with 22
  EXPECT_EQ(mp_exec(&pcb), INVOC_CANCEL);
  os_ready = was_ready;
  EXPECT_EQ(shown, 1);
}

}  // namespace
