// The menu executor: the status line it builds once (KIVO_MSG centred and
// cut, the key-map item's column on a wide and a narrow screen), the
// status window and key-map item it puts up, and a frame result other
// than 5 ending the menu with INVOC_CANCEL after a system error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/foundation.h"
#include "fp_fixture.h"
#include "executors/executors.h"
#include "executors/executors_testseam.h"
#include "support/screen_record.h"
#include "screen/screen.h"
#include "support/screen_model.h"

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
    wm::Tsrf* s = wm::wm_create_srf(3, 80, com->com_gbl_scope);
    ASSERT_NE(s, nullptr);
    stat_was = com->com_stat_srf;
    com->com_stat_srf = srf = s->handle;
  }
  // The status window on the status surface and its one region.
  static const WmModelWindow* stat_window(const WmModelView& m, uint32_t srf) {
    for (const WmModelWindow& w : m.windows)
      if (w.srf == srf && w.row == 3) return &w;
    return nullptr;
  }
  // The key-map item's text in the status window's region.
  std::string key_text() {
    const WmModelView m = screen_model_view();
    const WmModelWindow* w = stat_window(m, srf);
    if (w == nullptr || w->regions.size() != 1) return "(no status window)";
    return w->regions[0].substr(size_t(mp_key_col()) - 1, 10);
  }
  void TearDown() override {
    if (srf != 0) {
      if (wm::srf_handles().valid(srf)) wm::wm_destroy_srf(wm::srf_handles().get(srf));
      com->com_stat_srf = stat_was;
    }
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
  put_text(opt() + kPdf7KeyMap, 10, "");  // no key map named: the item shows blanks
  EXPECT_EQ(mp_setup(&pcb), INVOC_OK);
  const WmModelView m = screen_model_view();
  const WmModelWindow* w = stat_window(m, srf);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->col, 1);
  EXPECT_EQ(w->rows, 1);
  EXPECT_EQ(w->cols, 80);
  ASSERT_EQ(w->regions.size(), 1u);
  EXPECT_EQ(w->regions[0], std::string(mp_stat_text()));
  // The key-map item carries bit 16 over its ten columns, nothing else does.
  wm::Twnd* t = wm::wnd_handles().get(w->handle);
  ASSERT_NE(t, nullptr);
  const std::vector<wm::Chr> runs = wm::wm_all_runs(t);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].col, mp_key_col());
  EXPECT_EQ(runs[0].end_col, mp_key_col() + 9);
  EXPECT_EQ(runs[0].mask, 16u);
  EXPECT_NE(wm::wm_find_itm(t, runs[0].region, 1, mp_key_col()), 0u);
  EXPECT_EQ(mp_cleanup(&pcb), INVOC_OK);
  EXPECT_EQ(stat_window(screen_model_view(), srf), nullptr);
}

// The key-map item shows the option record's key-map name, in the status
// line and again, from the record the process has then, when the status
// is updated.
TEST_F(MpSession, TheKeyMapItemShowsTheOptionRecordsKeyMapName) {
  status_surface();
  pcb.pdf7 = opt();
  put_text(opt() + kPdf7KeyMap, 10, "MENU ENTRY");
  ASSERT_EQ(mp_setup(&pcb), INVOC_OK);
  EXPECT_EQ(key_text(), "MENU ENTRY");
  std::vector<uint8_t> other(kPdf7Size, 0);
  put_text(other.data() + kPdf7KeyMap, 10, "OTHER MAP");
  pcb.pdf7 = other.data();
  mp_upd_stat(&pcb);
  EXPECT_EQ(key_text(), "OTHER MAP ");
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
  put_text(opt() + kPdf7KeyMap, 10, "MENU ENTRY");
  ASSERT_EQ(mp_setup(&pcb), INVOC_OK);
  std::vector<uint8_t> other(kPdf7Size, 0);
  put_text(other.data() + kPdf7KeyMap, 10, "REFRESHED");
  pcb.pdf7 = other.data();
  pi_upd_stat(&pcb);
  EXPECT_EQ(key_text(), "REFRESHED ");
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
