// The region, item and show calls of screen.h on the window manager's
// model (namespace wm); surfaces and windows are its own calls.
// - Item calls take the callers' item records as they stand and log them.
// - A show block (WmShowInfo) becomes the window manager's show block and
//   goes through its show cycle (wm3_show.h): the cursor the caller asks
//   for, the process's time-out, the key the front end answers, where the
//   operator left the cursor.
// - Every call appends one line to the front end's call log
//   (screen_testseam.h lists the lines).
#include "screen/wmhead.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "filemgr/fmfi.h"
#include "filemgr/fmrec.h"
#include "foundation/cnv.h"
#include "foundation/coding.h"
#include "foundation/com.h"
#include "foundation/fmstatus.h"
#include "foundation/os.h"
#include "foundation/scope.h"
#include "screen/screen.h"
#include "screen/wm1.h"
#include "screen/wm2_reg.h"
#include "screen/wm2_wnd.h"
#include "screen/wm3_pos.h"
#include "screen/wm3_show.h"

// Fault reports name this file.
constexpr const char* kModule = KIVO_MODULE;

namespace {

constexpr size_t kWidgetSize = 724;

std::string num(int64_t v) { return std::to_string(v); }

// "name k=v ... -> result": the form of every line of the calls that the
// earlier stand-in did not record.
int logged(std::string line, int result) {
  wm_log(line + " -> " + num(result));
  return result;
}

wm::Twnd* find_window(uint32_t wnd) { return wnd != 0 ? wm::wnd_handles().find(wnd) : nullptr; }
wm::Tsrf* find_surface(uint32_t srf) { return srf != 0 ? wm::srf_handles().find(srf) : nullptr; }

// A window the caller names, or an internal fault with `text`.
wm::Twnd* window_or_fault(uint32_t wnd, const char* text) {
  wm::Twnd* w = find_window(wnd);
  if (w == nullptr) os_fault(kModule, __LINE__, "%s", text);
  return w;
}

// "name wnd=W row=R col=C[ hidden]": an item call's line, the item named by
// its record's begin; an item that reads the null value is shown empty.
std::string item_line(const char* name, uint32_t wnd, const uint8_t* item) {
  std::string line = std::string(name) + " wnd=" + num(wnd);
  if (item == nullptr) return line + " row=0 col=0";
  const uint8_t* c = item + wm::item_off::cnv;
  const bool hidden = c[cnv_off::addr_mode] == kCnvNull && get_le32(c + cnv_off::int_addr) != 0;
  return line + " row=" + num(get_le32s(item + wm::item_off::row)) + " col=" + num(get_le32s(item + wm::item_off::col)) +
         (hidden ? " hidden" : "");
}

}  // namespace

// ---------------------------------------------------------------- regions

int wm_sel_reg(uint32_t wnd, uint16_t reg) {
  std::string line = "wm_sel_reg wnd=" + num(wnd) + " reg=" + num(reg);
  wm::Twnd* w = window_or_fault(wnd, "wm_sel_reg - bad reg");
  if (w == nullptr) return logged(line, 0);
  w->sel_no = reg;
  return logged(line, 1);
}

int wm_reg_state(uint32_t wnd, WmRegState* out) {
  const wm::Twnd* w = find_window(wnd);
  if (w == nullptr || out == nullptr) return 0;
  const int32_t reg_rows = std::max<int32_t>(w->reg_size.row, 1);
  out->line_count = w->scroll_type <= 2 ? uint16_t(w->down_count * w->across_count)
                                        : uint16_t(w->across_count * (w->size.row / reg_rows));
  out->lines_in_use = w->placed;
  out->cur_line = w->cur_no;
  out->rec_height = uint16_t(w->reg_size.row);
  out->full = w->last_status;
  out->regions = w->reg_count;
  out->selected = w->sel_no;
  out->free_lines = w->free_lines;
  out->rows = int16_t(w->size.row);
  out->cols = int16_t(w->size.col);
  out->status = w->status;
  return 1;
}

namespace {

// Writes a region holding the text, blank padded to the window's text
// size (a shorter text ends at its first zero byte).
int write_reg(uint32_t wnd, const char* text, ARB* items, ARB* chrs, ARB* widgets) {
  wm::Twnd* w = window_or_fault(wnd, "wm_write_reg() - bad reg");
  if (w == nullptr) return 0;
  const wm::Pos cell = w->reg_size.row != 0 ? w->reg_size : w->size;
  const int32_t rows = w->text_size.row != 0 ? w->text_size.row : cell.row;
  const int32_t cols = w->text_size.col != 0 ? w->text_size.col : cell.col;
  std::string padded;
  if (text != nullptr && rows > 0 && cols > 0) {
    const size_t size = size_t(rows) * size_t(cols);
    padded.assign(size, ' ');
    const size_t len = strnlen(text, size);
    padded.replace(0, len, text, len);
  }
  return wm::wm_write_reg_ex(w, text != nullptr ? padded.c_str() : nullptr, items, chrs, widgets);
}

int upd_reg(uint32_t wnd, ARB* items, ARB* chrs, ARB* widgets) {
  wm::Twnd* w = window_or_fault(wnd, "wm_upd_reg() - bad reg");
  return w != nullptr ? wm::wm_upd_reg_ex(w, items, chrs, widgets) : 0;
}

std::string files(const char* name, uint32_t wnd, ARB* items, ARB* chrs) {
  return std::string(name) + " wnd=" + num(wnd) + " items=" + num(items != nullptr) + " chrs=" + num(chrs != nullptr);
}

}  // namespace

int wm_write_reg(uint32_t wnd, const char* text, ARB* items, ARB* chrs) {
  wm_log("wm_write_reg " + num(wnd) + " " + (text ? text : ""));
  return write_reg(wnd, text, items, chrs, nullptr);
}

int wm_write_reg_ex(uint32_t wnd, const char* text, ARB* items, ARB* chrs, ARB* widgets) {
  const int ok = write_reg(wnd, text, items, chrs, widgets);
  const wm::Twnd* w = find_window(wnd);
  logged(files("wm_write_reg_ex", wnd, items, chrs) + " widgets=" + num(widgets != nullptr) +
             " reg=" + num(w ? w->cur_no : 0) + " text=" + (text ? text : ""),
         ok);
  return ok;
}

int wm_upd_reg(uint32_t wnd, ARB* items, ARB* chrs) {
  return logged(files("wm_upd_reg", wnd, items, chrs), upd_reg(wnd, items, chrs, nullptr));
}

int wm_upd_reg_ex(uint32_t wnd, ARB* items, ARB* chrs, ARB* widgets) {
  const int ok =
      logged(files("wm_upd_reg_ex", wnd, items, chrs) + " widgets=" + num(widgets != nullptr), upd_reg(wnd, items, chrs, widgets));
  return ok;
}

int wm_upd_reg_wdgt(uint32_t wnd, const uint8_t* widget) {
  std::string line = "wm_upd_reg_wdgt wnd=" + num(wnd) + " widget=" + num(widget != nullptr);
  wm::Twnd* w = window_or_fault(wnd, "wm_upd_reg_wdgt - bad reg");
  if (w == nullptr) return logged(line, 0);
  return logged(line, wm::wm_upd_reg_wdgt(w, widget));
}

int wm_get_reg_wdgt(uint32_t wnd, uint8_t* out) {
  std::string line = "wm_get_reg_wdgt wnd=" + num(wnd);
  wm::Twnd* w = window_or_fault(wnd, "wm_get_reg_wdgt - bad reg");
  if (w == nullptr || w->widget == 0 || w->wdgt_copy.size() < kWidgetSize) return logged(line, 0);
  std::memcpy(out, w->wdgt_copy.data(), kWidgetSize);
  return logged(line, 1);
}

int wm_get_reg_row(PCB*, uint16_t reg) {
  std::string line = "wm_get_reg_row reg=" + num(reg);
  wm::Tsrf* s = find_surface(com->com_cur_srf);
  auto* w = s != nullptr ? static_cast<wm::Twnd*>(wm::list_last(&s->windows)) : nullptr;
  const wm::Treg* g = w != nullptr ? wm::find_treg(w, reg) : nullptr;
  return logged(line, g != nullptr ? g->row : 0);
}

// ---------------------------------------------------------------- items and characteristic runs

int wm_insert_itm(uint32_t wnd, const uint8_t* item, uint32_t bits, int32_t change_mask, uint8_t colour) {
  std::string line = item_line("wm_insert_itm", wnd, item) + " bits=" + num(bits) + " mask=" + num(change_mask);
  wm::Twnd* w = window_or_fault(wnd, "wm_insert_itm - bad reg");
  if (w == nullptr || item == nullptr) return logged(line, 0);
  return logged(line, wm::wm_insert_itm(w, item, bits, uint32_t(change_mask), colour));
}

int wm_remove_itm(uint32_t wnd, const uint8_t* item, uint32_t clear_bits, uint8_t colour) {
  std::string line = item_line("wm_remove_itm", wnd, item) + " clear=" + num(clear_bits);
  wm::Twnd* w = window_or_fault(wnd, "wm_remove_itm - bad reg");
  if (w == nullptr || item == nullptr) return logged(line, 0);
  const wm::Pos at{get_le32s(item + wm::item_off::row), get_le32s(item + wm::item_off::col)};
  return logged(line, wm::wm_remove_itm(w, at, clear_bits, colour));
}

int wm_upd_itm(uint32_t wnd, uint8_t* item, uint32_t bits, int32_t change_mask, uint8_t colour) {
  std::string line = item_line("wm_upd_itm", wnd, item) + " bits=" + num(bits) + " mask=" + num(change_mask);
  wm::Twnd* w = window_or_fault(wnd, "wm_upd_itm  - bad  reg");
  if (w == nullptr) return logged(line, 0);
  if (item == nullptr) {
    os_fault(kModule, __LINE__, "wm_upd_itm  - bad  itm");
    return logged(line, 0);
  }
  return logged(line, wm::wm_upd_itm(w, item, bits, uint32_t(change_mask), colour));
}

int wm_upd_chr(uint32_t wnd, const uint8_t* chr, uint32_t change_mask) {
  std::string line = "wm_upd_chr wnd=" + num(wnd);
  if (chr != nullptr) {
    const wm::CallerChr c = wm::caller_chr_get(chr);
    line += " row=" + num(c.row) + " col=" + num(c.col) + " rows=" + num(c.rows) + " cols=" + num(c.cols) +
            " bits=" + num(c.mask) + " mask=" + num(change_mask);
  }
  wm::Twnd* w = window_or_fault(wnd, "wm_upd_chr() - bad reg");
  if (w == nullptr) return logged(line, 0);
  if (chr == nullptr) {
    os_fault(kModule, __LINE__, "wm_upd_chr() - bad chr");
    return logged(line, 0);
  }
  return logged(line, wm::wm_upd_chr(w, chr, change_mask));
}

int wm_set_menus(uint32_t wnd, const std::vector<WmMenuEntry> (&menus)[kWmMenus]) {
  static const char* const kNames[kWmMenus] = {"own", "menu", "dir"};
  std::string line = "wm_set_menus wnd=" + num(wnd);
  for (int m = 0; m < kWmMenus; ++m) {
    line += std::string(" ") + kNames[m] + "=";
    for (size_t i = 0; i < menus[m].size(); ++i) {
      const WmMenuEntry& e = menus[m][i];
      if (i != 0) line += ',';
      line += num(e.ref) + ":" + num(e.level) + ":" + num(e.disabled);
    }
  }
  wm::Twnd* w = window_or_fault(wnd, "wm_set_menus - bad reg");
  if (w == nullptr) return logged(line, 0);
  for (int m = 0; m < kWmMenus; ++m) w->menus[m] = menus[m];
  return logged(line, 1);
}
