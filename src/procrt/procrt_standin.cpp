// Stand-ins for the parts of the process runtime that are not built.
#include <cstdint>
#include <cstring>

#include "procrt/fmevent.h"
#include "filemgr/fmfi.h"
#include "filemgr/fmrec.h"
#include "filemgr/fms.h"
#include "foundation/coding.h"
#include "foundation/os.h"
#include "foundation/scope.h"
#include "procrt/pb.h"
#include "procrt/pbqry.h"
#include "procrt/pbsort.h"
#include "procrt/ip.h"
#include "procrt/procrt.h"
#include "procrt/showfault.h"
#include "procrt/xlateproc.h"


namespace {
// The query streams of a level end after its windows, before its files.
[[maybe_unused]] const bool pb_hooks_registered = (scope_on_clear(SCOPE_CLEAR_QUERIES, pb_clr_scope), true);
}  // namespace

namespace {
// A browse stream attaches through the process runtime.
[[maybe_unused]] const bool fm_hooks_registered = (fm_on_browse_attach(pb_attach), true);
// The browse driver starts with the file manager's registry.
[[maybe_unused]] const bool fms_browse_registered = (fms_on_browse_start(pb_init), true);
// Record translation runs the process "TRANSLATE FIELD".
[[maybe_unused]] const bool fm_xlate_registered = (fm_on_xlate_proc(fm_xlate_proc()), true);
// A ready session's fault is shown by "SHOW CASSERT".
[[maybe_unused]] const bool os_fault_registered = (os_on_fault_show(pi_show_fault), true);
// A file's event module runs compiled code.
[[maybe_unused]] const bool fm_events_registered = (fm_on_events(fm_event_module()), true);
}  // namespace

void procrt_keep_hooks() {}
