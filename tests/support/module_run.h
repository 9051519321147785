// A loaded module of a process and its PCB, for the tests that run compiled
// code: the module's instruction and constant tables are files of the
// test, no event point has code until the test gives it some, and the PCB
// of a process of TST 01 has its predefined area 7. Runs go through a
// scope level, as an event point's do.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "interp/dbg.h"
#include "interp/interp_testseam.h"
#include "support/interp_scripts.h"
#include "procrt/procrt.h"
#include "procrt/internal/plrloc.h"

class ModuleRun {
 protected:
  // The module over its instruction and constant tables, and `pcb` of the
  // INPUT process `name` of TST 01 running it.
  void set_up_module(PCB* pcb, ARB* inst, ARB* cnst, const char* name) {
    std::memset(&module, 0, sizeof module);
    for (auto& code : module.ep_code) put_le32(code, 0xFFFFu);
    module.inst_arb = inst;
    module.cnst_arb = cnst;
    std::memset(pcb, 0, sizeof *pcb);
    invoc_name(pcb->invoc, "TST", "01", PT_INPUT, name, 'k');
    pcb->module = &module;
    pdf7.assign(700, 0);
    pcb->pdf7 = pdf7.data();
  }
  // Frees what the runs relocated and cached and the debugger kept, and
  // lets the debugger's entry be.
  void tear_down_module(PCB* pcb) {
    pl_rloc_free(&module);
    dbg_cleanup(pcb);
    ii_on_dbg(nullptr, nullptr);
  }

  PlModule module;
  std::vector<uint8_t> pdf7;
};

// Runs the code a request names as an event point's level does; the
// level's result (INVOC_OK when the code ended normally).
inline uint32_t run_level(IiExecBlock* b) {
  return MARK(MARK_EVENT, [](void* p) { ii_exec(static_cast<IiExecBlock*>(p)); }, b, ut_cleanup);
}
// The same with a context the test keeps.
inline uint32_t run_level(IiExecBlock* b, IiCtx* ctx) {
  IiExecPair pair{b, ctx};
  return MARK(MARK_EVENT, ii_exec_mark, &pair, ut_cleanup);
}

// From now on the message a handler raises is caught through the
// debugger's entry: it lands in `*raised`, and the run goes on as the
// debugger would let it.
inline void catch_raised(uint32_t* raised) {
  com->com_no_db_traps = 0;
  ii_on_dbg([](PCB*) { return 1; },
                     [raised](IiExecBlock* b, IiCtx*, uint32_t* result) {
                       *raised = b->pcb->dbg->err_msg;
                       *result = 0;
                       return 0;
                     });
}
