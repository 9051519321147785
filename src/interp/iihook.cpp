// The points where a test library linked in place of compiled code takes
// over (ii.h). These definitions are weak: the product links nothing that
// replaces them, so each answers false and the real path runs.

#include "interp/internal/ii.h"

[[gnu::weak]] bool ii_hook_exec(IiExecBlock*) { return false; }

[[gnu::weak]] bool ii_hook_event(IiProcReq*) { return false; }

[[gnu::weak]] bool ii_hook_dbg_start(PCB*, int*) { return false; }

[[gnu::weak]] bool ii_hook_dbg_stmt(IiExecBlock*, IiCtx*, uint32_t*, int*) { return false; }
