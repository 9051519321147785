// rt_err: one error shown to the operator through the process "ERROR
// MESSAGE" of 0LA, which reads the record from the one-record memory file
// "ERROR" that rt_init creates at start-up. Keeps no state.
#include "rtlib/internal/rterr.h"

#include "rtlib/rtlib.h"

#include <cstring>

#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "interp/interp.h"
#include "frames/frames.h"
#include "procrt/procrt.h"
#include "screen/screen.h"

namespace {
constexpr uint8_t kInvocDetached = 2;

// The one record of ERROR DISPLAY becomes the caller's: rewritten when the
// file holds it, else written. Read by its place, not by record id: the
// memory file's record ids are its own, and a read by id that missed would
// add a second record behind the old one "ERROR MESSAGE" then shows.
void put_record(const uint8_t* rec) {
  ARB* a = rt_err_dspl_arb();
  if (a == nullptr) checkstat(FI_SYS_ERR, "can't upd err_dspl", KIVO_MODULE, __LINE__);
  FmArbKeep keep(a);
  uint8_t old[kErrDsplLen];
  const bool had = fp_one_read(a, old, uint16_t(kErrDsplLen));
  fp_one_put(a, const_cast<uint8_t*>(rec), uint16_t(kErrDsplLen), had, "can't upd err_dspl", "can't upd err_dspl");
}

// The two surfaces offered to "ERROR MESSAGE", destroyed on every way out.
struct Surfaces {
  wm::SrfDef s[2];
  int made = 0;
  ~Surfaces() {
    for (int i = 0; i < made; ++i)
      if (wm::Tsrf* t = wm::srf_handles().get(s[i].handle)) wm::wm_destroy_srf(t);
  }
};
}  // namespace

int rt_err(PCB* pcb, const uint8_t* rec) {
  put_record(rec);
  uint8_t inv[kInvocSize];
  std::memcpy(inv, pi_invoc, kInvocSize);
  invoc_name(inv, "0LA", "00", PT_INPUT, "ERROR MESSAGE", 'k');
  inv[INVOC_KIND] = kInvocDetached;
  uint32_t r = 0;
  {
    Surfaces srf;
    for (wm::SrfDef& s : srf.s) {
      if (!wm::wm_create_srf(&s, com->com_frm_scope)) {
        os_fault(KIVO_MODULE, __LINE__, "invoc_proc() - unable to create surface");
        return 0;
      }
      ++srf.made;
    }
    put_le32(inv + INVOC_SRF, srf.s[0].handle);
    put_le32(inv + INVOC_WND, srf.s[1].handle);
    put_le32(inv + INVOC_PCB, pi_pcb_handle(pcb));
    pi_exec(inv);
    r = invoc_result(inv);
  }
  if (r == INVOC_FATAL) scope_jump(INVOC_FATAL);
  return r == INVOC_CANCEL;
}
