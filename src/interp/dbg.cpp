// Stand-ins of the debugger: the control word's operations the run loop
// and the event-point start use, and a start-up and dialogue that tests
// script (interp_testseam.h); no watches, no statement log. Holds no state
// besides the control word (foundation/com.h) and the debugger blocks it
// hands out.
#include "interp/dbg.h"

#include <cstdio>

#include "foundation/com.h"
#include "foundation/os.h"
#include "interp/ii.h"
#include "procrt/procrt.h"

uint32_t dbg_ctl(int op) {
  uint32_t& w = com_dbg_ctl_bits;
  switch (op) {
    case 3: w &= ~0xFFu; break;
    case 5: w |= DBG_RUNNING | DBG_ENTERED; break;
    case 6: w &= ~DBG_RUNNING; break;
    case 7: w |= DBG_STOP_END; break;
    case 8: w &= ~DBG_STOP_END; break;
    case 9: w |= DBG_STOP_RETURN; break;
    case 10: w &= ~DBG_STOP_RETURN; break;
    case 11: w |= DBG_STEP; break;
    case 12: w &= ~(DBG_STEP | DBG_INTERRUPT); break;
    default:
      if (op <= 0 || op > 17) {
        std::snprintf(ut_dbg, sizeof ut_dbg, "Bad op parameter in dbg_ctl()");
        os_sys_err("DBG.C", __LINE__);
      }
      break;  // the other operations belong to the debugger
  }
  return w;
}

int dbg_init(PCB* pcb, int mode) {
  // A stop at an event point, a TRAP or a STEP finds no debug file yet:
  // the debugger does not start, unless a test scripts it.
  if (mode == 0) return ii_standin_dbg_traps(pcb);
  if (!ii_standin_dbg_starts(pcb)) return 0;
  if (pcb->dbg == nullptr) pcb->dbg = new DbgBlk{-1, -1, 0, 0};
  return 1;
}

int dbg_chk_watches(PCB*) { return 0; }

int dbg_stmt(IiExecBlock* blk, IiCtx* ctx, uint32_t* result) { return ii_standin_dbg_stmt(blk, ctx, result); }

void dbg_log_stmt(IiExecBlock*, IiCtx*) {}

void dbg_cleanup(PCB* pcb) {
  if (pcb == nullptr) return;
  delete pcb->dbg;
  pcb->dbg = nullptr;
}

void dbg_refresh(IiExecBlock*) { ii_standin_refreshed(); }
