// rt_err: one error shown to the operator through the process "ERROR
// MESSAGE" of 0LA, which reads the record from the one-record memory file
// "ERROR" that the interpreter creates at start-up. Keeps no state.
#include "rtlib/rterr.h"

#include <cstring>

#include "filemgr/checkstat.h"
#include "filemgr/fmfi.h"
#include "filemgr/fmrec.h"
#include "foundation/coding.h"
#include "foundation/com.h"
#include "foundation/os.h"
#include "foundation/scope.h"
#include "interp/ii.h"
#include "interp/iierr.h"
#include "procrt/procrt.h"
#include "screen/screen.h"

namespace {
constexpr uint8_t kInvocDetached = 2;

void put_record(const uint8_t* rec) {
  ARB* a = ii_err_dspl_arb();
  if (a == nullptr) checkstat(FI_SYS_ERR, "can't upd err_dspl", "RT.C", __LINE__);
  uint8_t old[kErrDsplLen];
  uint8_t* keep = a->arb_rec;
  a->arb_rec = old;
  a->arb_rlen = a->arb_cur_len = uint16_t(kErrDsplLen);
  a->arb_rel_no = 1;
  a->arb_mod = ARB_REC_ID | ARB_HOLD;
  bool had = fm_read(a) != 0;
  a->arb_rec = const_cast<uint8_t*>(rec);
  a->arb_mod = 0;
  int ok = had ? fm_rewrite(a) : fm_write(a);
  a->arb_rec = keep;
  if (!ok) checkstat(a->arb_stat, "can't upd err_dspl", "RT.C", __LINE__);
}
}  // namespace

int rt_err(PCB* pcb, const uint8_t* rec) {
  put_record(rec);
  uint8_t inv[kInvocSize];
  std::memcpy(inv, pi_invoc, kInvocSize);
  invoc_name(inv, "0LA", "00", PT_INPUT, "ERROR MESSAGE", 'k');
  inv[INVOC_KIND] = kInvocDetached;
  WmSrfDef srf[2] = {};
  for (WmSrfDef& s : srf)
    if (!wm_create_srf(&s, com->com_frm_scope)) {
      os_fault("RT.C", __LINE__, "invoc_proc() - unable to create surface");
      return 0;
    }
  put_le32(inv + INVOC_SRF, srf[0].srf);
  (void)pcb;  // the invoker's PCB joins the record with the PCB handles of the process runtime
  pi_exec(inv);
  uint32_t r = invoc_result(inv);
  if (r == INVOC_FATAL) scope_jump(INVOC_FATAL);
  for (WmSrfDef& s : srf) wm_destroy_srf(s.srf);
  return r == INVOC_CANCEL;
}
