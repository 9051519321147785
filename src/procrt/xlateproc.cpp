// The process "TRANSLATE FIELD" (xlateproc.h).
#include "procrt/internal/xlateproc.h"

#include <cstring>

#include "filemgr/filemgr.h"
#include "procrt/internal/rtexec.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "interp/interp.h"
#include "procrt/procrt.h"

namespace {

constexpr const char* kModule = KIVO_MODULE;

PCB* g_pcb = nullptr;  // "TRANSLATE FIELD", once loaded

uint8_t* load() {
  // The block is the module's for the session, not a scope's.
  PCB* pcb = new PCB();
  std::memcpy(pcb->invoc, pi_invoc, kInvocSize);
  invoc_name(pcb->invoc, "0LA", "00", PT_SUBR, "TRANSLATE FIELD", 'k');
  std::memset(pcb->lang, ' ', 3);
  if (!pl_get(pcb, 1)) {
    delete pcb;
    return nullptr;
  }
  // Its data, files and pools live as long as the block: at the session's
  // global level, never a level of the family that happened to ask first.
  pcb->shr = pi_shr_data(pcb, com->com_gbl_scope, com->com_gbl_scope);
  fm_overlay_em_ira(pcb);  // its statements address its own areas
  pi_open_fi(pcb);
  uint8_t* rec = pi_find_rec(pcb, "0LA", "XLATE   ");
  if (rec == nullptr) {
    // Without its request record the process cannot be asked anything.
    os_fault(kModule, __LINE__, "load_xlate_proc() - TRANSLATE FIELD has no record XLATE");
    pi_free_data(pcb, 1);
    if (pcb->module != nullptr && pcb->module->cur_user == pcb) pcb->module->cur_user = nullptr;
    delete pcb;
    return nullptr;
  }
  dbg_cleanup(pcb);
  g_pcb = pcb;
  return rec;
}

void run() {
  if (g_pcb == nullptr) return;
  // Another run of the module since may have taken its area table.
  if (g_pcb->module != nullptr && g_pcb->module->cur_user != g_pcb) fm_overlay_em_ira(g_pcb);
  uint32_t block = 0;
  IiProcReq req{g_pcb, &block, 1, 0};
  uint32_t marker = ii_push_marker(0);
  uint32_t r = MARK(MARK_EVENT, ii_proc_exec, &req, ut_cleanup);
  g_pcb->result = r == INVOC_OK ? req.result : r;
  ii_pop_stack_frame(marker);
}

void release() {
  if (g_pcb != nullptr) {
    dbg_cleanup(g_pcb);  // a run may have made its debugger block
    pi_free_data(g_pcb, 1);
    if (g_pcb->module != nullptr && g_pcb->module->cur_user == g_pcb) g_pcb->module->cur_user = nullptr;
    delete g_pcb;
  }
  g_pcb = nullptr;
}

}  // namespace

const FmXlateProc& pi_xlate_proc() {
  static const FmXlateProc proc{load, run, release};
  return proc;
}
