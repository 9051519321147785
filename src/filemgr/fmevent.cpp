// The file event module (fmevent): a compiled module of process type 12 named after
// a file, whose event point 1 runs at the first counted open of the file
// and event point 6 at its last counted close.
//
// Invariants:
// - A physical file holds at most one loaded module (pfb_pcb); it is
//   freed with its end event or with the physical file.
// - fm_recursion_lvl counts the event modules running inside one another.
#include <cstring>

#include "filemgr/fmfi.h"
#include "filemgr/fmint.h"
#include "filemgr/fms.h"
#include "foundation/com.h"
#include "foundation/scope.h"
#include "interp/interp.h"
#include "procrt/procrt.h"

namespace {
void set_predef(PCB* pcb, const PATH& p) {
  std::memcpy(pcb->db, p.path_db, 3);
  std::memcpy(pcb->src_ap, p.path_src_ap, 3);
  std::memcpy(pcb->src_ver, p.path_src_ver, 2);
}

// Runs one event point under a scope level of its own; the process's
// result code, or 0 when the level ended abnormally.
uint32_t run_ep(PCB* pcb, uint8_t ep) {
  uint32_t block = 0;
  IiProcReq req{pcb, &block, ep, 0};
  uint32_t marker = ii_push_marker(0);
  uint32_t r = MARK(MARK_EVENT, ii_proc_exec, &req, ut_cleanup);
  ii_pop_stack_frame(marker);
  return r == INVOC_OK ? req.result : 0;
}

void copy_messages(ARB* arb, PCB* pcb) {
  if (pcb->msg_arb == nullptr) return;
  // The owner's message file takes them in the process runtime; here the
  // event module's file is emptied for its next event.
  fm_del_all(pcb->msg_arb);
  (void)arb;
}

// One event of the module, counted as a running event module; a
// cancelled event leaves status 200900 in the handle.
void run_event(ARB* arb, PFB* pfb, PCB* pcb, uint8_t ep, const char* what) {
  ++fm_recursion_lvl;
  com->com_ep_scope = pfb->pfb_scope;
  fm_trace(arb, "  ^^executing %s\n", what);
  uint32_t r = run_ep(pcb, ep);
  copy_messages(arb, pcb);
  fm_trace(arb, "  ^^executed %s\n", what);
  --fm_recursion_lvl;
  if (r == 4) arb->arb_stat = 200900;
}

void overlay_em_ira(PCB* pcb) {
  PlModule* m = pcb->module;
  if (m != nullptr && m->cur_user != pcb) m->cur_user = pcb;
}
}  // namespace

void start_proc(void* arg) {
  ARB* arb = static_cast<ARB*>(arg);
  STRM* s = arb_strm(arb);
  LFB* lfb = s->strm_lfb;
  PFB* pfb = lfb->lfb_pfb;
  fm_trace(arb, "start_proc:\n");
  if (pfb->pfb_ep_depth >= 2) {
    fm_trace(arb, "  recursion_lvl = %d, skipping\n", int(pfb->pfb_ep_depth));
    return;
  }
  if (pfb->pfb_pcb != nullptr) {
    fm_trace(arb, "  pfb_pcb not NULL, skipping\n");
    return;
  }
  if (pfb->pfb_fms->pfb_fms_fn_type == FMS_TYPE_NET) {
    fm_trace(arb, "  KivoNET file, skipping\n");
    return;
  }
  const PATH& p = lfb->lfb_lfn->lfn_path;
  PCB* pcb = fm_new<PCB>("pcb");
  std::memcpy(pcb->invoc, pi_invoc, kInvocSize);
  char name[9];
  std::memcpy(name, p.path_nam, 8);
  name[8] = '\0';
  char ap[4] = {p.path_ap[0], p.path_ap[1], p.path_ap[2], 0};
  char ver[3] = {p.path_ver[0], p.path_ver[1], 0};
  invoc_name(pcb->invoc, ap, ver, PT_FILE, name, 'k');
  fm_trace(arb, "  ^?loading FLEP EM\n");
  if (!pl_get(pcb, 1)) {
    lfb->lfb_opt &= ~FI_OPT_PROC;
    pfb->pfb_em_state = 0;
    fm_release(pcb);
    fm_trace(arb, "  no EM found, skipping\n");
    return;
  }
  fm_trace(arb, "  ^^EM found\n");
  pfb->pfb_em_state = 1;
  if (!lfb->lfb_counted) {
    lfb->lfb_counted = 1;
    ++pfb->pfb_opens;
  }
  pfb->pfb_shr = pi_shr_data(pcb, com->com_family_scope, com->com_scope_lvl);
  pfb->pfb_pcb = pcb;
  overlay_em_ira(pcb);
  set_predef(pcb, p);
  fm_trace(arb, "  ^^opening files for EM\n");
  pi_open_fi(pcb);
  fm_trace(arb, "  ^^opened files for EM\n");
  run_event(arb, pfb, pcb, 1, "SOP");
  pfb->pfb_em_state = 0;
}

void end_proc(void* arg) {
  ARB* arb = static_cast<ARB*>(arg);
  STRM* s = arb_strm(arb);
  PFB* pfb = s->strm_lfb->lfb_pfb;
  PCB* pcb = static_cast<PCB*>(pfb->pfb_pcb);
  fm_trace(arb, "end_proc:  \n");
  if (pcb == nullptr) return;
  overlay_em_ira(pcb);
  if (pcb->module != nullptr && pcb->module->ep_entry[6] < 65535) {
    set_predef(pcb, s->strm_lfb->lfb_lfn->lfn_path);
    run_event(arb, pfb, pcb, 6, "EOP");
  }
  fm_free_em(pfb);
  pfb->pfb_em_state = 1;
}

void fm_free_em(PFB* pfb) {
  PCB* pcb = static_cast<PCB*>(pfb->pfb_pcb);
  if (pcb == nullptr) return;
  dbg_cleanup(pcb);
  pi_free_data(pcb, 1);
  if (pcb->module != nullptr && pcb->module->cur_user == pcb) pcb->module->cur_user = nullptr;
  fm_release(pcb);
  pfb->pfb_pcb = nullptr;
}
