// The file event module (pievent.h): a compiled module of process type 12 named after
// a file, whose event point 1 runs at the first counted open of the file,
// 3 after every read ("POSTREAD"), 4 before and 5 after every write,
// rewrite and delete ("PREUPD", "POSTUPD"), and 6 at its last counted
// close.
//
// Invariants:
// - A physical file holds at most one loaded module (pfb_pcb); it is
//   freed with its end event or with the physical file.
// - fm_recursion_lvl counts the event modules running inside one another;
//   the physical file's pfb_ep_depth keeps a file's events from running
//   again while one of them runs (an event that reads its own file).
// - The record travels into the module's principal-file area before an
//   event and back into the caller's buffer after it, so an event may
//   change it; result 4 cancels the operation (FI_EVENT_CANCEL), an error
//   word gives FI_EVENT_ERR.
// - A read with hold that no event refused saves the module's data areas
//   into the stream (strm_ev_save); the update events of that stream start
//   from them, and the pre-update event's data are saved again.
// - After every event the messages the module left in its message file
//   go to the message file of the process that owns the handle, and the
//   module's file is empty again (pi_copy_messages).
#include "procrt/internal/pievent.h"

#include <cstring>

#include "formats/formats.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "procrt/internal/rtexec.h"
#include "foundation/memory.h"
#include "interp/interp.h"
#include "procrt/internal/pishr.h"
#include "procrt/procrt.h"

namespace {
void set_predef(PCB* pcb, const PATH& p) {
  std::memcpy(pcb->db, p.path_db, 3);
  std::memcpy(pcb->src_ap, p.path_src_ap, 3);
  std::memcpy(pcb->src_ver, p.path_src_ver, 2);
}

// Runs one event point under a scope level of its own; the process's
// result code: 4 when a CANCEL left the level, 0 when it ended otherwise
// abnormally.
uint32_t run_ep(PCB* pcb, uint8_t ep) {
  uint32_t block = 0;
  IiProcReq req{pcb, &block, ep, 0};
  uint32_t marker = ii_push_marker(0);
  uint32_t r = MARK(MARK_EVENT, ii_proc_exec, &req, ut_cleanup);
  ii_pop_stack_frame(marker);
  pcb->result = r == INVOC_OK ? req.result : r == INVOC_CANCEL ? uint32_t(INVOC_CANCEL) : 0;
  pcb->error = block;
  return pcb->result;
}

// One event of the module, counted as a running event module; a
// cancelled event leaves status FI_EVENT_CANCEL in the handle.
void run_event(ARB* arb, PFB* pfb, PCB* pcb, uint8_t ep, const char* what) {
  std::memcpy(pcb->ev_marker, fm_recursion_lvl == 0 ? "    " : "FILE", 4);
  ++fm_recursion_lvl;
  com->com_ep_scope = pfb->pfb_scope;
  fm_trace(arb, "  ^^executing %s\n", what);
  uint32_t r = run_ep(pcb, ep);
  pi_copy_messages(arb->arb_owner, pcb->msg_arb);
  fm_trace(arb, "  ^^executed %s\n", what);
  --fm_recursion_lvl;
  if (r == 4) arb->arb_stat = FI_EVENT_CANCEL;
}

// The module's statements address the data areas of this block.
void overlay_em_ira(PCB* pcb) { fm_overlay_em_ira(pcb); }

void em_start(void* arg) {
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
  if (pfb->pfb_fms_type == FMS_TYPE_NET) {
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
  if (pcb->pf_rec == nullptr && pcb->module != nullptr && pcb->module->em != nullptr) {
    // The module's principal-file record area takes the record around its events.
    uint32_t dln = get_le32(pcb->module->em + EM_PCF_DLN);
    if (dln != 0 && dln <= pcb->ira_slot_count) pcb->pf_rec = pcb->ira_slots[dln];
  }
  overlay_em_ira(pcb);
  set_predef(pcb, p);
  fm_trace(arb, "  ^^opening files for EM\n");
  pi_open_fi(pcb);
  fm_trace(arb, "  ^^opened files for EM\n");
  run_event(arb, pfb, pcb, 1, "SOP");
  pfb->pfb_em_state = 0;
}

void em_free(PFB* pfb);

void em_end(void* arg) {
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
  em_free(pfb);
  pfb->pfb_em_state = 1;
}

void em_free(PFB* pfb) {
  PCB* pcb = static_cast<PCB*>(pfb->pfb_pcb);
  if (pcb == nullptr) return;
  dbg_cleanup(pcb);
  pi_free_data(pcb, 1);
  if (pcb->module != nullptr && pcb->module->cur_user == pcb) pcb->module->cur_user = nullptr;
  fm_release(pcb);
  pfb->pfb_pcb = nullptr;
}

// ---------------------------------------------------------------------------
// Events around record operations

bool has_ep(const PCB* pcb, uint8_t ep) { return pcb->module != nullptr && pcb->module->ep_entry[ep] < 65535; }

uint16_t rec_bytes(const ARB* arb, const PFB* pfb) { return arb->arb_rlen < pfb->pfb_rlen ? arb->arb_rlen : pfb->pfb_rlen; }

void set_event_data(PCB* pcb, const STRM* s, uint8_t op) {
  set_predef(pcb, s->strm_lfb->lfb_lfn->lfn_path);
  pcb->ev_op = op;
  pcb->ev_op2 = op == 1 ? 1 : op == 4 ? 7 : op == 2 ? 2 : 3;
}

// The module's data areas, saved into the stream's save area after a read
// with hold and before an update (allocated on first use at the size
// pi_shr_data gave), and restored from it before the update's events.
void save_data(STRM* s, const PFB* pfb, PCB* pcb) {
  uint32_t size = pfb->pfb_shr;
  if (s->strm_ev_save == nullptr) s->strm_ev_save = static_cast<uint8_t*>(fm_zalloc(size == 0 ? 1 : size, "event data"));
  pi_store_data(pcb, s->strm_ev_save, size);
}
void restore_data(const STRM* s, const PFB* pfb, PCB* pcb) {
  if (s->strm_ev_save != nullptr) pi_restore_data(pcb, s->strm_ev_save, pfb->pfb_shr);
}

// Runs one event point with the handle's record in the principal-file
// area and copies the record back afterwards.
void record_event(ARB* arb, STRM* s, PFB* pfb, PCB* pcb, uint8_t ep, uint8_t op, const char* what) {
  uint16_t n = rec_bytes(arb, pfb);
  if (pcb->pf_rec != nullptr) std::memcpy(pcb->pf_rec, arb->arb_rec, n);
  set_event_data(pcb, s, op);
  run_event(arb, pfb, pcb, ep, what);
  if (pcb->pf_rec != nullptr) std::memcpy(arb->arb_rec, pcb->pf_rec, n);
}

// 1 without error and cancel; else the event's status and 0.
int event_outcome(ARB* arb, const PCB* pcb) {
  if (pcb->error != 0) {
    arb->arb_stat = FI_EVENT_ERR;
    return 0;
  }
  if (pcb->result == 4) {
    arb->arb_stat = FI_EVENT_CANCEL;
    return 0;
  }
  return 1;
}

int em_post_read(ARB* arb) {
  STRM* s = arb_strm(arb);
  PFB* pfb = strm_pfb(s);
  PCB* pcb = static_cast<PCB*>(pfb->pfb_pcb);
  pcb->result = 0;
  pcb->error = 0;
  fm_trace(arb, "post_read:\n");
  if (++pfb->pfb_ep_depth != 1) {
    fm_trace(arb, "  recursion_lvl = %d, skipping\n", int(pfb->pfb_ep_depth));
    --pfb->pfb_ep_depth;
    return 1;
  }
  overlay_em_ira(pcb);
  if (pcb->orig_rec != nullptr) std::memcpy(pcb->orig_rec, arb->arb_rec, rec_bytes(arb, pfb));
  if (has_ep(pcb, 3)) {
    uint8_t op = (arb->arb_mod & ARB_HOLD) ? 4 : 3;
    com->com_ep_scope = pfb->pfb_scope;
    record_event(arb, s, pfb, pcb, 3, op, "POSTREAD");
  }
  --pfb->pfb_ep_depth;
  int ok = event_outcome(arb, pcb);
  bool held = (arb->arb_mod & ARB_HOLD) != 0 && arb->arb_stat != FI_SAME_USR_HOLD &&
              arb->arb_stat != FI_OTHER_USR_HOLD;
  if (ok && held) save_data(s, pfb, pcb);
  if (!ok && held && s->strm_fms->release != nullptr) {
    uint32_t st = arb->arb_stat;
    s->strm_fms->release(arb, s);
    arb->arb_stat = st;
  }
  return ok;
}

// Runs event point ep (4 or 5) of an update with the memory driver's record
// id kept aside, since the event may read memory files.
void update_event(ARB* arb, STRM* s, PFB* pfb, PCB* pcb, uint8_t ep, uint8_t op, const char* what) {
  pcb->result = 0;
  pcb->error = 0;
  uint8_t* rid = mm_save_rid();
  ++pfb->pfb_ep_depth;
  overlay_em_ira(pcb);
  com->com_ep_scope = pfb->pfb_scope;
  restore_data(s, pfb, pcb);
  if (ep == 5 && pcb->pf_rec == nullptr) {
    --pfb->pfb_ep_depth;
    mm_restore_rid(&rid);
    fm_sys_err(KIVO_MODULE, __LINE__, "Expected to find a saved-record buffer");
    return;
  }
  if (has_ep(pcb, ep)) {
    record_event(arb, s, pfb, pcb, ep, op, what);
  } else {
    if (ep == 5) std::memcpy(pcb->pf_rec, arb->arb_rec, rec_bytes(arb, pfb));
    fm_trace(arb, "  ^^executing %s\n", what);
    fm_trace(arb, "  ^^executed %s\n", what);
  }
  if (ep == 4) save_data(s, pfb, pcb);
  if (ep == 5 && pcb->orig_rec != nullptr) std::memcpy(pcb->orig_rec, arb->arb_rec, rec_bytes(arb, pfb));
  --pfb->pfb_ep_depth;
  mm_restore_rid(&rid);
}

// The module of an update event, or null (after the "skipping" line) when
// it does not run: inside another event of the file, or without module or
// code for event point ep (ep 0: code not needed).
PCB* update_module(ARB* arb, PFB* pfb, uint8_t ep, const char* name) {
  PCB* pcb = static_cast<PCB*>(pfb->pfb_pcb);
  fm_trace(arb, "%s:\n", name);
  if (pfb->pfb_ep_depth != 0 || pcb == nullptr || (ep != 0 && !has_ep(pcb, ep))) {
    fm_trace(arb, "  recursion_lvl = %d, pcb = %p, skipping\n", int(pfb->pfb_ep_depth), static_cast<void*>(pcb));
    return nullptr;
  }
  return pcb;
}

int em_pre_upd(ARB* arb, uint8_t op) {
  STRM* s = arb_strm(arb);
  PFB* pfb = strm_pfb(s);
  PCB* pcb = update_module(arb, pfb, 4, "pre_upd");
  if (pcb == nullptr) return 1;
  update_event(arb, s, pfb, pcb, 4, op, "PREUPD");
  return event_outcome(arb, pcb);
}

void em_post_upd(ARB* arb, uint8_t op) {
  STRM* s = arb_strm(arb);
  PFB* pfb = strm_pfb(s);
  PCB* pcb = update_module(arb, pfb, 0, "post_upd");
  if (pcb != nullptr) update_event(arb, s, pfb, pcb, 5, op, "POSTUPD");
}

int em_orig_rec(ARB* arb, uint16_t* len, uint8_t** rec) {
  STRM* s = arb_strm(arb);
  if (s == nullptr) {
    if (arb != nullptr) arb->arb_stat = FI_NOT_ACTIVE;
    return 0;
  }
  PFB* pfb = strm_pfb(s);
  const PCB* pcb = static_cast<const PCB*>(pfb->pfb_pcb);
  if (pcb == nullptr || pcb->orig_rec == nullptr) return 0;
  *len = pfb->pfb_rlen;
  *rec = pcb->orig_rec;
  return 1;
}
}  // namespace

void pi_copy_messages(void* owner, ARB* msgs) {
  if (msgs == nullptr) return;
  ARB* to = owner != nullptr ? static_cast<PCB*>(owner)->msg_arb : nullptr;
  if (to == msgs) return;  // the owner's own file: the messages are where they go
  ut_copy_messages(nullptr, to, msgs);
  fm_del_all(msgs);
}

const FmEventModule& pi_event_module() {
  static const FmEventModule module{em_start, em_end, em_free, em_post_read, em_pre_upd, em_post_upd, em_orig_rec};
  return module;
}
