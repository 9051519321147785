// The open editors' registry: nine nested editors and no tenth, handles
// that name no live editor refused, and the module state cleared when
// the editors end.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "designer/designer_testseam.h"
#include "designer/ie_edit.h"
#include "designer/internal/ie.h"
#include "editors/editors.h"
#include "editors/ierec.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "screen/screen_testseam.h"
#include "screen/tmnet_wire.h"
#include "screen/screen.h"
#include "support/fmdata.h"

namespace {

TEST(IeRegistry, NineLevelsThenRefusedAndEveryLevelFreed) {
  std::vector<IeBlk*> open;
  for (int i = 1; i <= kIeMaxLevels; ++i) {
    IeBlk* ie = ie_open_blk();
    ASSERT_NE(ie, nullptr) << i;
    EXPECT_EQ(ie->level, i);
    ie_line(i, 50) = new char[40];
    open.push_back(ie);
  }
  EXPECT_EQ(ie_open_blk(), nullptr);
  EXPECT_EQ(ie_recurs_lvl(), kIeMaxLevels);
  ie_set_last(open.back()->handle);
  for (auto it = open.rbegin(); it != open.rend(); ++it) {
    int level = (*it)->level;
    ie_close_blk(*it);
    EXPECT_EQ(ie_line(level, 50), nullptr);
  }
  EXPECT_EQ(ie_recurs_lvl(), 0);
  EXPECT_EQ(ie_last(), 0u);
}

TEST(IeRegistry, ForgedOrStaleHandleNamesNoEditor) {
  IeBlk* ie = ie_open_blk();
  ASSERT_NE(ie, nullptr);
  uint8_t ctl[kIeCtlSize] = {};
  put_le32(ctl + ie_ctl::handle, ie->handle);
  EXPECT_EQ(ie_blk_of(ctl), ie);
  put_le32(ctl + ie_ctl::handle, ie->handle ^ 0x5);  // forged
  EXPECT_EQ(ie_blk_of(ctl), nullptr);
  put_le32(ctl + ie_ctl::handle, 0);
  EXPECT_EQ(ie_blk_of(ctl), nullptr);
  const uint32_t h = ie->handle;
  ie_close_blk(ie);
  put_le32(ctl + ie_ctl::handle, h);  // stale
  EXPECT_EQ(ie_blk_of(ctl), nullptr);
}

// IE_EDIT on a control block whose handle names no live editor: 0, and
// neither the block nor the buffers change.
TEST(IeRegistry, EditWithForgedOrStaleHandleTouchesNothing) {
  IeBlk* ie = ie_open_blk();
  ASSERT_NE(ie, nullptr);
  const uint32_t live = ie->handle;
  ie_close_blk(ie);
  for (uint32_t h : {live, live ^ 0x5u, 0u, 0xFFFFFFFFu}) {
    std::vector<uint8_t> img(kDimgSize, 0xA5), itm(kIeItmSize, 0x5A), curs(kCursPosSize, 0x11), dchr(kDchrSize, 0x22),
        ctl(kIeCtlSize, 0x33);
    put_le32(ctl.data() + ie_ctl::handle, h);
    const std::vector<uint8_t> before = img, ctl_before = ctl;
    EXPECT_EQ(ie_edit(nullptr, img.data(), itm.data(), curs.data(), nullptr, dchr.data(), ctl.data(), nullptr, nullptr,
                      nullptr),
              0)
        << h;
    EXPECT_EQ(img, before);
    EXPECT_EQ(ctl, ctl_before);
    EXPECT_EQ(itm, std::vector<uint8_t>(kIeItmSize, 0x5A));
  }
  EXPECT_EQ(ie_recurs_lvl(), 0);
  EXPECT_EQ(ie_last(), 0u);
}

// A caller's level ending between two IE_EDIT calls ends the editors it
// opened and those opened deeper, and only those: their handles, their
// row texts and last_ie go with them.
TEST(IeRegistry, EditorsEndWithTheScopeLevelThatOpenedThem) {
  const uint32_t scopes[] = {3, 5, 6};
  std::vector<IeBlk*> open;
  for (uint32_t sc : scopes) {
    IeBlk* ie = ie_open_blk();
    ASSERT_NE(ie, nullptr);
    ie->scope = sc;
    ie_line(ie->level, 1) = new char[10];
    open.push_back(ie);
  }
  const uint32_t outer = open[0]->handle, h5 = open[1]->handle, h6 = open[2]->handle;
  ie_set_last(h6);
  ie_clr_scope(5);
  EXPECT_EQ(ie_recurs_lvl(), 1);
  EXPECT_EQ(ie_last(), 0u);
  uint8_t ctl[kIeCtlSize] = {};
  for (uint32_t h : {h5, h6}) {
    put_le32(ctl + ie_ctl::handle, h);
    EXPECT_EQ(ie_blk_of(ctl), nullptr);
  }
  EXPECT_EQ(ie_line(2, 1), nullptr);
  EXPECT_EQ(ie_line(3, 1), nullptr);
  put_le32(ctl + ie_ctl::handle, outer);
  ASSERT_EQ(ie_blk_of(ctl), open[0]);
  EXPECT_NE(ie_line(1, 1), nullptr);
  ie_clr_scope(1);
  EXPECT_EQ(ie_recurs_lvl(), 0);
  EXPECT_EQ(ie_blk_of(ctl), nullptr);
}

// The caller's level ending between two IE_EDIT calls takes the editor's
// surface and every window it attached (image, background, mode row and
// the prompt windows) off the window manager's lists.
TEST(IeRegistry, ScopeEndLeavesNoWindowOfTheEditor) {
  FmDataDir ie1_data;
  ASSERT_TRUE(ie1_data.ok());
  com->com_scr_rows = com->com_act_rows = 24;
  com->com_scr_cols = com->com_act_cols = 80;
  wm::xwm_reset_for_tests();
  const size_t windows = wm::wnd_handles().live(), surfaces = wm::srf_handles().live();
  IeBlk* ie = ie_open_blk();
  ASSERT_NE(ie, nullptr);
  ie->scope = 4;
  wm::Tsrf* srf = wm::wm_create_srf(0, 0, 4);
  ASSERT_NE(srf, nullptr);
  ie->srf = srf->handle;
  auto ie1_attach = [&](int row, int col, int rows, int cols) {
    wm::WndDef def;
    wm::INIT_WND(&def, row, col, rows, cols, 0);
    wm::Twnd* w = wm::WM_ATTACH(&def, srf, 4);
    return w != nullptr ? w->handle : 0u;
  };
  ie->wnd_bg = ie1_attach(1, 1, 21, 80);
  ie->wnd_img = ie1_attach(1, 1, 6, 40);
  ie->wnd_stat = ie1_attach(21, 1, 1, 80);
  ie->wnd_prompt[0] = ie1_attach(2, 30, 4, 20);
  for (uint32_t h : {ie->wnd_bg, ie->wnd_img, ie->wnd_stat, ie->wnd_prompt[0]}) ASSERT_NE(h, 0u);
  ASSERT_EQ(wm::wnd_handles().live(), windows + 4);
  ASSERT_EQ(wm::srf_handles().live(), surfaces + 1);
  const uint32_t img = ie->wnd_img;
  ie_set_last(ie->handle);
  ie_clr_scope(4);
  EXPECT_EQ(ie_recurs_lvl(), 0);
  EXPECT_EQ(ie_last(), 0u);
  EXPECT_EQ(wm::wnd_handles().live(), windows);
  EXPECT_EQ(wm::srf_handles().live(), surfaces);
  EXPECT_FALSE(wm::wnd_handles().valid(img));
  wm::xwm_reset_for_tests();
}

TEST(IeRegistry, ResourcesOfNoEditorAreNotFound) {
  ie_on_res(ie_res_info, ie_res_get);
  TmnetResRef ref;
  ref.number = 1;
  ref.type = 2;
  uint8_t out[68] = {};
  EXPECT_EQ(ie_get_res_info(ref, out), 0);
  IeBlk* ie = ie_open_blk();
  ie_set_last(ie->handle);
  EXPECT_EQ(ie_get_res_info(ref, out), 0);  // no resolved resources
  EXPECT_EQ(ie_get_res(ref, out, sizeof out), 0);
  ie_reset_for_tests();
  EXPECT_EQ(ie_recurs_lvl(), 0);
  EXPECT_EQ(ie_last(), 0u);
  ie_on_res(nullptr, nullptr);
}

}  // namespace
