// The hooks the process runtime sets in the layers below it
// (procrt_install).
#include "filemgr/filemgr.h"
#include "foundation/memory.h"
#include "foundation/foundation.h"
#include "procrt/internal/pievent.h"
#include "procrt/internal/moremsgs.h"
#include "procrt/internal/pistack.h"
#include "procrt/internal/pisys.h"
#include "procrt/internal/pidata.h"
#include "procrt/internal/pilib.h"
#include "procrt/internal/pires.h"
#include "procrt/procrt.h"
#include "procrt/internal/showfault.h"
#include "procrt/internal/xlateproc.h"
#include "screen/screen.h"
#include "screen/widgets.h"

void procrt_install() {
  // A level's query streams, and then what the library keeps for it, end
  // after its windows, before its files.
  scope_on_clear(SCOPE_CLEAR_QUERIES, pi_clr_scope);
  // The memory dumps name the process now running and list the modules.
  mm_on_dump({pi_invoc, pl_dump});
  // A ready session's fault is shown by "SHOW CASSERT".
  os_on_fault_show(pi_show_fault);
  // A file's event module runs compiled code; record translation runs the
  // process "TRANSLATE FIELD".
  fm_on_events(pi_event_module());
  fm_on_xlate_proc(pi_xlate_proc());
  // Widgets' resource references resolve to the session's resources.
  wm_on_resources(pi_wm_res_fns());
  // A show's "SHOW MORE MESSAGES" runs as a process.
  wm::wm_on_more_msgs(pi_show_more_msgs);
  // Its stand-in in the registry of system processes, until the
  // installation's description carries the process.
  pi_on_sys_builtin("0LA", "SHOW MORE MESSAGES", pi_sys_show_more_msgs);
  // A show's memory dump prints the process stack.
  wm::wm_on_proc_stack(pi_proc_stack);
}
