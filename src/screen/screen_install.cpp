// The hooks the window manager and the terminal manager set in the layers
// below them (screen_install).
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "foundation/system.h"
#include "nativefs/nativefs.h"
#include "screen/internal/scrsvc.h"
#include "screen/internal/tmnet_srv.h"
#include "screen/internal/wm1.h"
#include "screen/internal/tmunix.h"
#include "screen/internal/wmmsglist.h"
#include "screen/internal/wmstatline.h"
#include "session/la.h"
#include "session/sesstart.h"
#include "session/sesproc.h"

void screen_install() {
  // A level's windows end first of the layers above the foundation.
  scope_on_clear(SCOPE_CLEAR_WINDOWS, wm::wm_clr_scope);
  // The terminal is given back before a fatal signal ends the session,
  // with async-signal-safe calls only.
  ss_on_suspend(wm::tm_signal_restore);
  // The console prompt of a fault before the session is ready is read in
  // the terminal's own modes.
  os_on_console(wm::tm_suspend, wm::tm_resume);
  // A long lock wait of the native files shows its status line here.
  bt_on_status_line(wm_lock_status_line());
  // The terminal's signals reach a session waiting for a native lock.
  bt_on_wait_signals({wm::tm_lock_wait_begin, wm::tm_lock_wait_take, wm::tm_lock_wait_end});
  // The options of the command line that connect a front end.
  os_on_client({tmnet_start_pipes, tmnet_set_role, tmnet_start_ssl, tmnet_cli_conn_to_host});
  // The session asks the client for an interrupt and whether it is there
  // whenever it yields.
  ss_on_client({[] { tmnet_srv_check_interrupt(); }, tmnet_srv_ping});
  // A message list is shown in a window of its own.
  la_on_show(wm_show_msg_list);
}
