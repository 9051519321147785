// A fresh screen model on a 24 x 80 screen for each test: the memory-resident
// files and the window manager's context reset before and after.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "filemgr/fms.h"
#include "filemgr/mmfile.h"
#include "screen/wm1.h"
#include "screen/wm2_reg.h"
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

// Writes a region holding `text` through wm_write_reg_ex, the text blank
// padded to the window's text size. With `after_last` the region goes after
// the last one and is brought into view, as a cursor placed on its last line
// would ask; otherwise a type-0 window is emptied first. The new region, or
// null when the write made none.
inline wm::Treg* write_text_reg(wm::Twnd* w, const std::string& text, bool after_last) {
  const wm::Pos cell = w->reg_size.row != 0 ? w->reg_size : w->size;
  const int32_t rows = w->text_size.row != 0 ? w->text_size.row : cell.row;
  const int32_t cols = w->text_size.col != 0 ? w->text_size.col : cell.col;
  std::string padded = text.substr(0, size_t(rows) * size_t(cols));
  padded.resize(size_t(rows) * size_t(cols), ' ');
  if (after_last) {
    w->sel_no = w->reg_count;
    w->scroll_req = uint16_t(w->scroll_type >= 3 ? rows : cell.row);
  }
  // Without files the write fails only when it makes no region.
  const int made = wm::wm_write_reg_ex(w, padded.c_str(), nullptr, nullptr, nullptr);
  w->scroll_req = 0;
  return made ? w->cur_reg : nullptr;
}
// A type-0 window's one region, holding `text`.
inline wm::Treg* put_text_reg(wm::Twnd* w, const std::string& text) { return write_text_reg(w, text, false); }
// A region after the last one, brought into view.
inline wm::Treg* append_text_reg(wm::Twnd* w, const std::string& text) { return write_text_reg(w, text, true); }
