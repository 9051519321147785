// Status windows (screen.h): one-line notices centred on the bottom row of
// the status surface, shown at once over the screen shown last; and the
// client's interrupt request.
#include <cstdlib>
#include <string>

#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "screen/internal/scrsvc.h"
#include "screen/internal/wm1.h"
#include "screen/internal/wm2_reg.h"
#include "screen/internal/wm2_wnd.h"
#include "screen/internal/wm3_show.h"

namespace {

// Shows the surfaces shown last again, the cursor on the status area.
void show_again() {
  wm::Xwm& x = wm::xwm();
  if (x.last_phys == nullptr) return;  // nothing shown yet: the next show draws it
  wm::ShowInfo si;
  si.mode = 2;
  si.cursor_type = wm::kPosStatus;
  si.stat_cursor = {-1, 1};
  si.phys = x.last_phys;
  si.log = x.last_log;
  wm::wm_show(&si, 0);
}

}  // namespace

uint32_t wm_add_stat(const char* text, uint16_t len) {
  wm::Tsrf* stat = wm::stat_srf();
  if (os_ready != 1 || stat == nullptr) return 0;
  const int32_t cols = int32_t(com->com_scr_cols);
  wm::WndDef def;
  wm::INIT_WND(&def, 3, 1, 1, cols, 0);
  wm::Twnd* w = wm::WM_ATTACH(&def, stat, com->com_scope_lvl);
  if (w == nullptr) {
    os_fault(KIVO_MODULE, __LINE__, "wm_add_stat() - wm_attach failed");
    return 0;
  }
  std::string line(size_t(cols), ' ');
  ut_center(line.data(), line.size(), text, len);
  wm::wm_write_reg(w, line.c_str(), nullptr, nullptr);
  show_again();
  return w->handle;
}

void wm_del_stat(uint32_t wnd) {
  if (os_ready != 1 || wnd == 0 || !wm::wnd_handles().valid(wnd)) return;
  wm::wm_detach(wm::wnd_handles().get(wnd), true);
  show_again();
}

namespace {
WmStopFn g_stop = nullptr;
uint32_t g_interrupts = 0;  // interrupts that dumped memory
}  // namespace

void wm_on_interrupt(WmStopFn stop) { g_stop = stop; }

void wm_interrupt() {
  if (com->com_conn == 0) return;
  if (std::getenv("KIVO_BREAK_MM") != nullptr) {
    dbg_find_note(nullptr, g_interrupts, g_interrupts + 1);
    ++g_interrupts;
    return;
  }
  if (g_stop != nullptr) g_stop();
}
