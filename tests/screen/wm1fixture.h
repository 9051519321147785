// A fresh screen model on a 24 x 80 screen for each test: the memory-resident
// files and the window manager's context reset before and after.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/foundation_testseam.h"
#include "foundation/foundation.h"
#include "screen/internal/wm1.h"
#include "screen/internal/wm1_files.h"
#include "screen/internal/wm2_reg.h"
#include "screen/internal/wm2_wnd.h"
#include "wmfixture.h"

class WmModelFixture : public WmCallsFixture {};

// A window of scroll type `type` with cells of `reg`, attached to nothing.
inline wm::Twnd* scrolling_wnd(wm::Pos size, uint8_t type, wm::Pos reg) {
  wm::WndDef d;
  wm::INIT_WND(&d, 1, 1, size.row, size.col, 0);
  d.scroll_type = type;
  d.reg_size = reg;
  return wm::WM_ATTACH(&d, nullptr, 2);
}

// A caller's work file holding `recs` in key 0 order (items,
// characteristics or widgets); the caller scratches it.
inline ARB* caller_work(void (*init)(FDB*, KDB*, SDB*), const std::vector<std::vector<uint8_t>>& recs) {
  ARB* a = wm::wm_create_work(init, 2, "test file");
  for (std::vector<uint8_t> r : recs) EXPECT_TRUE(wm::wm_rec_op(fm_write, a, r.data(), uint16_t(r.size()), 0, 0));
  return a;
}

// An item record of `rows` x `width` at (row, column) of its region.
inline std::vector<uint8_t> item_rec(int32_t row, int32_t col, int32_t width, int32_t rows = 1) {
  std::vector<uint8_t> r(wm::kItemSize, 0);
  put_le32(r.data() + wm::item_off::row, uint32_t(row));
  put_le32(r.data() + wm::item_off::col, uint32_t(col));
  uint8_t* c = r.data() + wm::item_off::cnv;
  put_le32(c + cnv_off::rows, uint32_t(rows));
  put_le32(c + cnv_off::width, uint32_t(width));
  put_le16(c + cnv_off::ext_len, uint16_t(rows * width));
  return r;
}

// Inserts into the first region of w an item compiled from `e` at (row,
// column), its internal value at `value` under a new conversion handle
// (the caller releases it), its input waiting to be converted: the handle,
// 0 when the item could not be compiled or inserted.
inline uint32_t insert_value_item(wm::Twnd* w, int32_t row, int32_t col, cv_elem e, uint8_t* value, uint32_t bits,
                                  uint32_t msg_no = 0) {
  std::vector<uint8_t> r(wm::kItemSize, 0);
  put_le32(r.data() + wm::item_off::row, uint32_t(row));
  put_le32(r.data() + wm::item_off::col, uint32_t(col));
  put_le32(r.data() + wm::item_off::msg_no, msg_no);
  e.row = row;
  e.col = col;
  if (cv_cmpl(r.data() + wm::item_off::cnv, &e, nullptr) != 1) return 0;
  const uint32_t h = cv_addr_put(value);
  put_le32(r.data() + wm::item_off::cnv + cnv_off::int_addr, h);
  r[wm::item_off::cnv + cnv_off::int_addr_ind] = 0;
  r[wm::item_off::cnv_flag] = 1;
  w->sel_no = 1;
  if (wm::wm_insert_itm(w, r.data(), bits, 0xFFFFFFFFu, 0) != 1) {
    cv_addr_release(h);
    return 0;
  }
  return h;
}

// A caller's widget record (724 bytes) of one row and five columns at (row,
// col); `key` fills the compiled layout's unique keys.
inline std::vector<uint8_t> wdgt_rec(int32_t row, int32_t col, uint8_t type, uint8_t key) {
  std::vector<uint8_t> r(724, 0);
  r[0x2ac] = r[0x2b0] = key;
  put_le32(r.data() + 4, uint32_t(row));
  put_le32(r.data() + 8, uint32_t(col));
  put_le32(r.data() + 12, 1);
  put_le32(r.data() + 16, 5);
  r[520] = type;
  return r;
}

// The fault a call raised ("" for none).
template <class F>
std::string fault_of(F f) {
  os_reset_for_tests();
  f();
  std::string out = os_first_sys_err();
  os_reset_for_tests();
  return out;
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
