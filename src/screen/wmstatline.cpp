// The lock wait's status line through the window manager (wmstatline.h).
#include "screen/wmstatline.h"

#include "foundation/com.h"
#include "foundation/os.h"
#include "screen/screen.h"

namespace {

uint32_t open_line() {
  WmWndDef def{};
  def.row = 2;
  def.col = 1;
  def.rows = 1;
  def.cols = int16_t(com->com_scr_cols);
  if (!wm_attach(&def, com->com_stat_srf, com->com_scope_lvl)) {
    os_fault("BT.C", __LINE__, "wm_add_stat() - wm_attach failed");
    return 0;
  }
  return def.wnd;
}

void write_line(uint32_t wnd, const char* text) { wm_write_reg(wnd, text, 0, 0); }

void close_line(uint32_t wnd) { wm_detach(wnd, 1); }

void show_now() {
  WmShowInfo si{};
  si.mode = 2;
  si.srf = com->com_cur_srf;
  si.wnd = com->com_cur_wnd;
  si.timeout = -1;
  si.timeout_opt = 1;
  wm_show(&si, nullptr);
}

}  // namespace

const BtStatusLine& wm_lock_status_line() {
  static const BtStatusLine line{open_line, write_line, close_line, show_now};
  return line;
}
