// The input processor's windows, scrolling region and status line on the
// headless window manager: a region of three lines over more records
// (fill, the scroll options, records that vanish), the scroll options
// offered on the first tag, the status line of a wide and of a narrow
// screen, windows found again for the same invocation, and a parent's end
// that detaches its children's windows first.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ip_fixture.h"
#include "executors/executors.h"
#include "executors/executors_testseam.h"
#include "support/screen_record.h"
#include "screen/screen.h"
#include "support/tempdir.h"
#include "support/screen_model.h"

namespace {

class IpWnd : public IpSession {
 protected:
  void SetUp() override {
    IpSession::SetUp();
    if (HasFatalFailure()) return;
    wm::SrfDef s;
    ASSERT_EQ(wm_create_srf(&s, com->com_gbl_scope), 1);
    pcb.show_srf[0] = pcb.show_srf[1] = s.handle;
    pcb.scroll = sc = new IpScroll;
    // A painting frame: each pass in the fill phase writes the current
    // record into the region as a one-line region after the selected one.
    ip_on_frames([this](PCB* p) -> uint32_t {
      painted.push_back(key());
      if (wnd != 0 && ip_phase(p) == IP_PH_FILL) wm::wm_write_reg(wm::wnd_handles().find(wnd), std::to_string(key()).c_str(), nullptr, nullptr);
      return FR_DONE;
    });
  }
  void TearDown() override {
    if (sc != nullptr) {
      for (IpTag* t = sc->first; t != nullptr;) {
        IpTag* n = t->next;
        delete t;
        t = n;
      }
      delete sc;
      pcb.scroll = nullptr;
    }
    IpSession::TearDown();
  }
  // The region: a scrolling window of `lines` lines, made by its first paint.
  void region(int16_t lines) {
    ASSERT_EQ(ip_attach_wcb(&pcb, &slot, 1, 1, nullptr, 1, 1, lines, 20, 1), 1);
    wnd = slot;
    sc->reg = &slot;
  }
  // The region's texts, top down.
  std::vector<std::string> shown() {
    std::vector<std::string> out;
    const wm::Twnd* w = screen_standin_window(wnd);
    if (w == nullptr) return out;
    for (auto* r = static_cast<const wm::Treg*>(wm::list_first(&w->regions)); r != nullptr;
         r = static_cast<const wm::Treg*>(wm::list_next(&r->link))) {
      std::string t = r->text;
      while (!t.empty() && t.back() == ' ') t.pop_back();
      out.push_back(t);
    }
    return out;
  }
  size_t tag_count() const {
    size_t n = 0;
    for (IpTag* t = sc->first; t != nullptr; t = t->next) ++n;
    return n;
  }
  void start_pcf() {
    arb->arb_key_len = 0;
    arb->arb_mod = ARB_FIRST;
    ASSERT_EQ(fm_start(arb), 1);
  }
  void option(uint16_t o) { put_le16(opt() + kPdf7Option, o); }

  IpScroll* sc = nullptr;
  uint32_t slot = 0;
  uint32_t wnd = 0;
  std::vector<int32_t> painted;
};

TEST_F(IpWnd, AFillPaintsTheRegionUntilItIsFull) {
  put({10, 20, 30, 40, 50, 60});
  start_pcf();
  region(3);
  ip_set_mode(&pcb, IP_MODE_INQ);
  ip_set_phase(&pcb, IP_PH_INQ);
  fill_wnd(&pcb);
  EXPECT_EQ(shown(), (std::vector<std::string>{"10", "20", "30"}));
  EXPECT_EQ(sc->end, 0);
  EXPECT_EQ(ip_phase(&pcb), IP_PH_INQ);  // the fill phase is never a resting one
  EXPECT_EQ(key(), 10);                  // back on the record it started from
}

TEST_F(IpWnd, TheScrollOptionsMoveOverTheTags) {
  put({10, 20, 30, 40, 50, 60, 70});
  start_pcf();
  region(3);
  ip_set_mode(&pcb, IP_MODE_INQ);
  ip_set_phase(&pcb, IP_PH_INQ);
  fill_wnd(&pcb);
  ASSERT_EQ(shown().size(), 3u);
  // 324: one record down reads the next record into the region.
  option(324);
  ip_scroll(&pcb);
  EXPECT_EQ(tag_count(), 4u);
  // 323: a page forward puts the record after the last visible one on line 1.
  option(323);
  ip_scroll(&pcb);
  EXPECT_EQ(sc->line, 1);
  // 320: the first tag on line 1.
  option(320);
  ip_scroll(&pcb);
  EXPECT_EQ(sc->cur, sc->first);
  EXPECT_EQ(sc->line, 1);
  EXPECT_EQ(key(), 10);
  // 321: the last tag.
  option(321);
  ip_scroll(&pcb);
  EXPECT_EQ(sc->cur, sc->last);
  EXPECT_EQ(key(), int32_t(10 * tag_count()));
}

TEST_F(IpWnd, ScrollingUpOrToTheTopIsNotOfferedOnTheFirstTag) {
  put({10, 20});
  start_pcf();
  ASSERT_EQ(pi_rdnxt(&pcb, 0), 1);
  add_tag(&pcb, 0);
  ASSERT_EQ(pi_rdnxt(&pcb, 0), 1);
  add_tag(&pcb, 0);
  sc->cur = sc->first;
  for (uint32_t o : {320u, 322u, 325u}) EXPECT_EQ(ip_scroll_opt_allowed(&pcb, o), 0) << o;
  for (uint32_t o : {321u, 323u, 324u}) EXPECT_EQ(ip_scroll_opt_allowed(&pcb, o), 1) << o;
  EXPECT_EQ(ip_scroll_opt_allowed(&pcb, 326), 0);
  sc->cur = sc->last;
  EXPECT_EQ(ip_scroll_opt_allowed(&pcb, 320), 1);
  pcb.scroll = nullptr;
  EXPECT_EQ(ip_scroll_opt_allowed(&pcb, 321), 0);
  pcb.scroll = sc;
}

TEST_F(IpWnd, RecordsDeletedElsewhereVanishUntilKeyEntry) {
  put({10, 20, 30});
  start_pcf();
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(pi_rdnxt(&pcb, 0), 1);
    add_tag(&pcb, 0);
  }
  sc->cur = sc->first;
  // Another handle deletes 10 and 20: the region skips to 30.
  FAD fad{};
  ASSERT_EQ(fm_attach(arb, &fad, 0), 1);
  ARB* other = fad.fad_arb;
  uint8_t r[16] = {};
  other->arb_rec = r;
  other->arb_rlen = other->arb_cur_len = 16;
  other->arb_key_no = 1;
  for (int32_t k : {10, 20}) {
    put_le32(r, uint32_t(k));
    other->arb_mod = ARB_EXACT | ARB_HOLD;
    ASSERT_EQ(fm_read(other), 1);
    other->arb_mod = 0;
    ASSERT_EQ(fm_del(other), 1);
  }
  EXPECT_EQ(get_tag(&pcb), 1);
  EXPECT_EQ(key(), 30);
  EXPECT_EQ(tag_count(), 1u);
  // When 30 goes too, no tag is left: the loop falls back to key entry.
  put_le32(r, 30);
  other->arb_mod = ARB_EXACT | ARB_HOLD;
  ASSERT_EQ(fm_read(other), 1);
  other->arb_mod = 0;
  ASSERT_EQ(fm_del(other), 1);
  fm_detach(other);
  EXPECT_EQ(get_tag(&pcb), 0);
  EXPECT_EQ(tag_count(), 0u);
  ip_set_mode(&pcb, IP_MODE_INQ);
  ip_set_phase(&pcb, IP_PH_INQ);
  sc->cur = nullptr;
  fill_wnd(&pcb);
  EXPECT_EQ(sc->end, 1);
}

TEST_F(IpWnd, AFrameEnteredAgainFindsItsWindowAndANewInvocationGetsANewOne) {
  uint32_t a = 0, b = 0, c = 0;
  ASSERT_EQ(ip_attach_wcb(&pcb, &a, 1, 1, nullptr, 2, 2, 5, 20, 0), 1);
  ASSERT_EQ(ip_attach_wcb(&pcb, &b, 1, 1, nullptr, 2, 2, 5, 20, 0), 1);
  EXPECT_EQ(a, b);
  pcb.instance = 2;
  ASSERT_EQ(ip_attach_wcb(&pcb, &c, 1, 1, nullptr, 2, 2, 5, 20, 0), 1);
  EXPECT_NE(a, c);
}

// An ending input process that an input process runs as its child takes
// away, of each frame, the window of its current image unless the frame's
// window kind is 1, and the frame's own window too when the kind is 3: the
// parent takes the others at its next record. Without such a parent (under
// a menu) it takes every window of its own. An unfinished end (result 0)
// takes none.
TEST_F(IpWnd, AnEndTakesTheWindowsByTheFramesWindowKind) {
  struct Case {
    uint32_t result;
    bool input_parent;
  };
  for (const Case c : {Case{INVOC_USER_END, true}, Case{INVOC_OK, true}, Case{INVOC_USER_END, false},
                       Case{INVOC_OK, false}}) {
    const uint32_t result = c.result;
    SCOPED_TRACE(std::to_string(result) + (c.input_parent ? " under an input process" : " under none"));
    PCB* parent = nullptr;
    uint8_t invoc[kInvocSize];
    std::memcpy(invoc, pcb.invoc, kInvocSize);
    if (c.input_parent) {
      parent = pi_pcb_new();
      ASSERT_NE(parent, nullptr);
      std::memcpy(parent->invoc, pcb.invoc, kInvocSize);
      invoc_name(parent->invoc, "TST", "01", PT_INPUT, "TOP", 'k');
      ASSERT_EQ(ip_setup(parent), INVOC_OK);
      pcb.invoc[INVOC_KIND] = INVOC_TYPE_SUB;
      put_le32(pcb.invoc + INVOC_PCB, pi_pcb_handle(parent));
    }
    uint8_t frm[3][kCfrmSize] = {}, img[3][kCimgSize] = {};
    std::vector<PiFrmEnt> frames(4, PiFrmEnt{});
    std::vector<PiImgEnt> images(4, PiImgEnt{});
    for (int i = 0; i < 3; ++i) {
      frm[i][CFRM_IMG_MODE] = uint8_t(i + 1);  // kinds 1, 2, 3
      put_le32(img[i] + CIMG_SEQ, uint32_t(i + 1));
      img[i][CIMG_NO] = 1;
      frames[size_t(i) + 1].frm = frm[i];
      frames[size_t(i) + 1].cur_img = img[i];
      images[size_t(i) + 1].cimg = img[i];
    }
    pcb.frm_tbl = frames.data();
    pcb.frm_cnt = 3;
    pcb.img_tbl = images.data();
    pcb.img_cnt = 3;
    ASSERT_EQ(ip_setup(&pcb), INVOC_OK);
    uint32_t own[4] = {};
    for (uint16_t f = 1; f <= 3; ++f) {
      ASSERT_EQ(ip_attach_wcb(&pcb, &frames[f].w[1], f, 0, nullptr, 1, 1, 10, 40, 0), 1);
      ASSERT_EQ(ip_attach_wcb(&pcb, &images[f].region, f, 1, img[f - 1], 2, 2, 5, 20, 0), 1);
      own[f] = frames[f].w[1];
    }
    const uint32_t img_wnd[4] = {0, images[1].region, images[2].region, images[3].region};
    screen_standin_calls().clear();
    invoc_set_result(pcb.invoc, result);
    EXPECT_EQ(ip_cleanup(&pcb), INVOC_OK);
    // The clean-up gives back the tags; the scroll block stays with its
    // maker (here the test, as the PCB's tables in a session).
    EXPECT_EQ(pcb.scroll, sc);
    EXPECT_EQ(sc->first, nullptr);
    // The windows that ended (which ones, not in what order).
    std::vector<uint32_t> detached;
    for (uint32_t h : {img_wnd[1], img_wnd[2], img_wnd[3], own[1], own[2], own[3]})
      if (wm::wnd_handles().find(h) == nullptr) detached.push_back(h);
    if (result == INVOC_OK) {
      EXPECT_TRUE(detached.empty()) << ::testing::PrintToString(detached);
      for (uint16_t f = 1; f <= 3; ++f) EXPECT_NE(images[f].region, 0u);
    } else if (!c.input_parent) {
      EXPECT_EQ(detached, (std::vector<uint32_t>{img_wnd[1], img_wnd[2], img_wnd[3], own[1], own[2], own[3]}));
      for (uint16_t f = 1; f <= 3; ++f) {
        EXPECT_EQ(images[f].region, 0u);
        EXPECT_EQ(frames[f].w[1], 0u);
      }
    } else {
      EXPECT_EQ(detached, (std::vector<uint32_t>{img_wnd[2], img_wnd[3], own[3]}));
      EXPECT_NE(images[1].region, 0u);
      EXPECT_NE(frames[1].w[1], 0u);
      EXPECT_EQ(images[2].region, 0u);
      EXPECT_NE(frames[2].w[1], 0u);
      EXPECT_EQ(images[3].region, 0u);
      EXPECT_EQ(frames[3].w[1], 0u);
      // Entered again, a frame of kind 3 gets a new window.
      uint32_t again = 0;
      ASSERT_EQ(ip_attach_wcb(&pcb, &again, 3, 0, nullptr, 1, 1, 10, 40, 0), 1);
      EXPECT_NE(again, 0u);
      EXPECT_NE(screen_standin_window(again), nullptr);
    }
    ip_detach(&pcb, pcb.instance, 1, 1, 0);
    pcb.frm_tbl = nullptr;
    pcb.img_tbl = nullptr;
    pcb.frm_cnt = pcb.img_cnt = 0;
    if (parent != nullptr) {
      invoc_set_result(parent->invoc, INVOC_OK);
      EXPECT_EQ(ip_cleanup(parent), INVOC_OK);
      pi_pcb_free(parent);
    }
    std::memcpy(pcb.invoc, invoc, kInvocSize);
  }
}

TEST_F(IpWnd, AParentDetachesTheWindowsOfItsChildrenFirst) {
  TempDir dir;
  const std::string log = dir.path() + "/ip.log";
  setenv("KIVO_IP_LOG", log.c_str(), 1);
  ip_reset_for_tests();
  ASSERT_EQ(ip_init(), 1);
  PCB* child = pi_pcb_new();
  ASSERT_NE(child, nullptr);
  std::memcpy(child->invoc, pcb.invoc, kInvocSize);
  invoc_name(child->invoc, "TST", "01", PT_INPUT, "CHILD", 'k');
  child->family = pcb.family;
  child->show_srf[0] = child->show_srf[1] = pcb.show_srf[0];
  uint32_t pw = 0, cw = 0;
  ASSERT_EQ(ip_attach_wcb(&pcb, &pw, 1, 1, nullptr, 2, 2, 5, 20, 0), 1);
  ASSERT_EQ(ip_attach_wcb(child, &cw, 1, 1, nullptr, 2, 2, 5, 20, 0), 1);
  uint8_t d[kDisSize];
  std::memset(d, ' ', sizeof d);
  put_le32(d + DIS_FAMILY, pcb.family);
  std::memcpy(d + DIS_PAP, pcb.invoc + INVOC_AP, 3);
  std::memcpy(d + DIS_PNAME, pcb.invoc + INVOC_NAME, 30);
  put_le16(d + DIS_PINVOC, pcb.instance);
  std::memcpy(d + DIS_CAP, child->invoc + INVOC_AP, 3);
  std::memcpy(d + DIS_CNAME, child->invoc + INVOC_NAME, 30);
  put_le16(d + DIS_CINVOC, child->instance);
  put_le32(d + DIS_CPCB, pi_pcb_handle(child));
  ARB* dis = ip_dis_arb();
  dis->arb_rec = d;
  dis->arb_rlen = dis->arb_cur_len = kDisSize;
  dis->arb_mod = 0;
  ASSERT_EQ(fm_write(dis), 1);
  ip_detach(&pcb, pcb.instance, 1, 1, 0);
  EXPECT_EQ(screen_standin_window(pw), nullptr);
  EXPECT_EQ(screen_standin_window(cw), nullptr);
  pi_pcb_free(child);
  ip_reset_for_tests();
  unsetenv("KIVO_IP_LOG");
  std::string text = read_file(log);
  const size_t child_at = text.find("    IP_DETACH called for TST/CHILD");
  const size_t parent_windows = text.find("  detaching windows for TST/PARENT");
  ASSERT_NE(child_at, std::string::npos) << text;
  ASSERT_NE(parent_windows, std::string::npos) << text;
  EXPECT_LT(child_at, parent_windows) << text;
  struct stat st {};
  ASSERT_EQ(::stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // the log is the user's own
}

// ---------------------------------------------------------------- the status line

TEST_F(IpWnd, TheStatusLineOfAWideAndOfANarrowScreen) {
  const auto cols = com->com_scr_cols;
  com->com_scr_cols = 80;
  ip_stat_init();
  const std::string label = ip_trimmed_msg(300530, 10);
  EXPECT_EQ(std::string(ip_stat_text()).substr(0, label.size()), label);
  EXPECT_EQ(ip_stat_key_col(), int(label.size()) + 2);
  EXPECT_EQ(ip_stat_mode_col(), 72);
  com->com_scr_cols = 20;
  ip_stat_init();
  EXPECT_EQ(std::string(ip_stat_text()), std::string(20, ' '));
  EXPECT_EQ(ip_stat_key_col(), 1);
  EXPECT_EQ(ip_stat_mode_col(), 13);
  com->com_scr_cols = cols;
  ip_stat_init();
}

// Each mode shows its own label of message 300510, whose labels stand in
// the order ADD, CHG, DEL, INQ ("ADDCHGDELINQ"): in its resting phase
// alone, in key entry (phase 6) with a slash and the phase's label of
// message 300500 after it.
TEST_F(IpWnd, TheModeItemShowsTheModeAndAPhaseThatDiffers) {
  std::string modes = ip_trimmed_msg(300510, 12), phases = ip_trimmed_msg(300500, 21);
  modes.resize(12, ' ');
  phases.resize(21, ' ');
  auto label = [&modes](int slot) { return modes.substr(size_t(3 * slot), 3); };
  const struct {
    uint8_t mode, phase;
    std::string label;
  } cases[] = {{IP_MODE_ADD, IP_PH_ADD, label(0)},
               {IP_MODE_CHG, IP_PH_CHG, label(1)},
               {IP_MODE_DEL, IP_PH_DEL, label(2)},
               {IP_MODE_INQ, IP_PH_INQ, label(3)}};
  for (const auto& c : cases) {
    ip_set_mode(&pcb, c.mode);
    ip_set_phase(&pcb, c.phase);
    ip_upd_stat(&pcb);
    EXPECT_EQ(std::string(ip_mode_stat()), c.label + "    ") << int(c.mode);
    ip_set_phase(&pcb, IP_PH_KEY);
    ip_upd_stat(&pcb);
    EXPECT_EQ(std::string(ip_mode_stat()), c.label + "/" + phases.substr(15, 3)) << int(c.mode);
  }
  // Without a principal file nothing is edited: no mode.
  ARB* pcf = pcb.pcf_strm;
  pcb.pcf_strm = nullptr;
  ip_upd_stat(&pcb);
  EXPECT_EQ(std::string(ip_mode_stat()), "       ");
  pcb.pcf_strm = pcf;
}

// The status window on row 3 of the status surface: the status text with
// the mode item (mode and phase, or a text set for the process) and the
// key-map item of the option record, refreshed by the status update; it
// goes with the process.
TEST_F(IpWnd, TheStatusWindowShowsTheModeAndTheKeyMapUntilTheProcessLeaves) {
  const uint32_t cols = com->com_scr_cols, stat_was = com->com_stat_srf;
  com->com_scr_cols = 80;
  ip_stat_init();
  wm::Tsrf* srf = wm::wm_create_srf(3, 80, com->com_gbl_scope);
  ASSERT_NE(srf, nullptr);
  com->com_stat_srf = srf->handle;
  auto region = [&]() -> std::string {
    for (const WmModelWindow& w : screen_model_view().windows)
      if (w.srf == srf->handle && w.row == 3 && w.regions.size() == 1) return w.regions[0];
    return "";
  };
  auto mode_item = [&]() { return region().substr(size_t(ip_stat_mode_col()) - 1, 7); };
  auto key_item = [&]() { return region().substr(size_t(ip_stat_key_col()) - 1, 10); };
  put_text(opt() + kPdf7KeyMap, 10, "INPUT MAP");
  ip_stat_attach(&pcb);
  ASSERT_EQ(region().size(), 80u);
  EXPECT_EQ(mode_item(), "       ");
  ip_set_mode(&pcb, IP_MODE_CHG);
  ip_set_phase(&pcb, IP_PH_KEY);
  ip_upd_stat(&pcb);
  EXPECT_EQ(mode_item(), std::string(ip_mode_stat()));
  EXPECT_NE(mode_item(), "       ");
  EXPECT_EQ(key_item(), "INPUT MAP ");
  EXPECT_EQ(ip_set_stat(&pcb, "EDITING"), 1);
  EXPECT_EQ(mode_item(), "EDITING");
  ip_stat_detach(&pcb);
  EXPECT_EQ(region(), "");
  wm::wm_destroy_srf(srf);
  com->com_stat_srf = stat_was;
  com->com_scr_cols = cols;
  ip_stat_init();
}

TEST_F(IpWnd, SetStatNeedsAnInputProcessAtOrAbove) {
  EXPECT_EQ(ip_set_stat(&pcb, "EDITING"), 1);
  EXPECT_EQ(std::string(ip_mode_stat()), "EDITING");
  pcb.invoc[INVOC_TYPE] = PT_MENU;
  EXPECT_EQ(ip_set_stat(&pcb, "X"), 0);
  EXPECT_EQ(std::string(ip_mode_stat()), "EDITING");
}

}  // namespace
