// The lock wait's status line through the window manager (wmstatline.h).
#include "screen/internal/wmstatline.h"

#include "foundation/foundation.h"
#include "screen/internal/scrsvc.h"
#include "screen/internal/wm1.h"
#include "screen/internal/wm2_reg.h"
#include "screen/internal/wm2_wnd.h"

namespace {

// A window of one row over the screen's width on row 2 of the status
// surface (detached while the session has none), of the current level.
uint32_t open_line() {
  wm::WndDef def;
  wm::INIT_WND(&def, 2, 1, 1, int32_t(com->com_scr_cols), 0);
  wm::Twnd* w = wm::WM_ATTACH(&def, wm::stat_srf(), com->com_scope_lvl);
  if (w == nullptr) {
    os_fault(KIVO_MODULE, __LINE__, "wm_add_stat() - wm_attach failed");
    return 0;
  }
  return w->handle;
}

void write_line(uint32_t wnd, const char* text) { wm::wm_write_reg(wm::wnd_handles().get(wnd), text, nullptr, nullptr); }

void close_line(uint32_t wnd) { wm::wm_detach(wm::wnd_handles().get(wnd), true); }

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
