// Every folder's hooks, set in layer order (program_install).
#include "designer/designer.h"
#include "dictionary/dictionary.h"
#include "drivers/drivers.h"
#include "executors/executors.h"
#include "filemgr/filemgr.h"
#include "frames/frames.h"
#include "interp/dbg.h"
#include "interp/interp.h"
#include "procrt/procrt.h"
#include "program/bi.h"
#include "program/internal/netlink.h"
#include "report/report.h"
#include "rtlib/rtlib.h"
#include "screen/screen.h"
#include "session/sesstart.h"

void program_install() {
  filemgr_install();
  drivers_install();
  session_install();
  screen_install();
  // The remote file driver's and server's transport, and the session's
  // rights to a file a remote client names.
  netio_on_transport(netlink_transport());
  netio_on_rights(net_file_rights);
  // The client's interrupt stops the debugger at the next statement.
  wm_on_interrupt([] { dbg_ctl(13); });
  dictionary_install();
  procrt_install();
  frames_install();
  interp_install();
  executors_install();
  designer_install();
  rtlib_install();
  report_install();
}
