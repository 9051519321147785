// The window manager's start and end for the session (screen.h): the
// front end, the keymaps of the terminal and user, the status surface.
#include <cstring>

#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "screen/internal/scrsvc.h"
#include "screen/internal/wm1.h"
#include "screen/internal/wm1_front.h"
#include "screen/internal/wm3_show.h"
#include "screen/internal/wmfe_log.h"
#include "screen/internal/wmkeymap.h"

int wm_init(uint32_t* status) {
  wm_log("wm_init");
  *status = 0;
  const bool client_failed = !wm::wm_start_front(wm::wm_init_flag(), 0);
  wm_log_view_to_stderr(!wm::fe_local_terminal());
  // A session whose front end reports no size gets a standard screen.
  if (com->com_scr_rows == 0 || com->com_scr_cols == 0) {
    com->com_scr_rows = com->com_act_rows = 24;
    com->com_scr_cols = com->com_act_cols = 80;
  }
  if (com->com_scr_max_rows < com->com_scr_rows) com->com_scr_max_rows = com->com_scr_rows;
  if (com->com_scr_max_cols < com->com_scr_cols) com->com_scr_max_cols = com->com_scr_cols;
  // A detached session and one the scripted front end serves have no
  // person typing at a terminal.
  const bool terminal = com->com_detached == 0 && (com->com_conn != 0 || wm::fe_local_terminal());
  if (!wm::wm_compile_keymaps(status, terminal)) {
    wm_finish();
    return 0;
  }
  if (!wm::wm_build_status()) return 0;
  wm::Xwm& x = wm::xwm();
  x.show.terminal = get_le32(com->com_trm);
  x.run_list.assign(size_t(com->com_scr_max_cols) * wm::kRunSize, 0);  // of the size the start settled
  com->com_pan_bits = 1;
  if (client_failed) {
    *status = kWmFrontEndFailed;
    return 0;
  }
  return 1;
}

void wm_finish() {
  wm_log("wm_finish");
  wm::wm_finish_front();
  wm::wm_free_status();
}
