// The runtime subroutines of the restructure and the runtime it is given
// (rtdb.h).
#include "rtlib/internal/rtdb.h"

#include <cstring>

#include "dictionary/ddcompile.h"
#include "filemgr/filemgr.h"
#include "foundation/memory.h"
#include "foundation/foundation.h"
#include "formats/formats.h"
#include "frames/frames.h"
#include "procrt/procrt.h"
#include "rtlib/internal/rtdsgn.h"
#include "rtlib/internal/rtpass.h"

namespace {

// Carries the invocation into the callback in run, which captures nothing and gets a null
// argument.
uint8_t* g_inv = nullptr;

uint32_t run(uint8_t* inv) {
  g_inv = inv;
  // The callback reads g_inv before pi_exec starts, so a nested run that overwrites it does no
  // harm. The result is taken from the parameter `inv` for the same reason.
  MARK(MARK_PLAIN, [](void*) { pi_exec(g_inv); }, nullptr, ut_cleanup);
  return invoc_result(inv);
}
const uint8_t* invoc_template() { return pi_invoc; }
// Flag '0' means rt_create never scratches a file whose structure has changed, and the null
// message files mean no MESSAGE1 header is written.
int create(const uint8_t* path) { return rt_create(nullptr, path, nullptr, nullptr, '0'); }
bool entry_read(uint8_t* rec) {
  ARB* a = fp_entry_arb();
  // Without an ENTRY file this reads as false, and entry_put then does nothing.
  return a != nullptr && fp_one_read(a, rec, kDbEntrySize);
}
void entry_put(uint8_t* rec, bool had) {
  if (ARB* a = fp_entry_arb()) fp_one_put(a, rec, kDbEntrySize, had, "can't upd ENTRY", "can't add ENTRY");
}

uint8_t* context(PCB* pcb) { return pi_pdf_rec(pcb, 5, kPdf5NextVer + 2); }

bool path_arg(const RtArgs& a, PATH* p) {
  // A short or missing entry fails before anything is copied, so `p` is then left unset and
  // callers must not use it.
  if (a.size(0) < sizeof(PATH) || a.data(0) == nullptr) return false;
  std::memcpy(p, a.data(0), sizeof *p);
  return true;
}
// A missing flag reads as a blank.
char flag_arg(const RtArgs& a, int i) { return a.size(i) >= 1 && a.data(i) != nullptr ? char(a.data(i)[0]) : ' '; }

}  // namespace

namespace rtdb {

int DB_RESTRUCT(void* const* args, int count) {
  RtArgs a(args, count);
  PATH p;
  // An unusable PATH gives the same code as a missing file record, and db_restruct is never
  // entered.
  if (!path_arg(a, &p)) return int(kDbNoFileRec);
  return int(db_restruct(a.caller(), &p, a.file_arb(1), a.file_arb(2), a.file_arb(3)));
}

int DB_VFY(void* const* args, int count) {
  RtArgs a(args, count);
  PATH p;
  if (!path_arg(a, &p)) return int(kDbNoFileRec);
  return int(db_vfy(a.caller(), &p, flag_arg(a, 1), flag_arg(a, 2)));
}

}  // namespace rtdb

// Binds the restructure to this runtime through function pointers, so db_restruct can run programs
// and create files without calling these routines by name.
DbRuntime rtdb_runtime() {
  DbRuntime rt;
  rt.run = run;
  rt.invoc_template = invoc_template;
  rt.pcb_handle = pi_pcb_handle;
  rt.clear_cache = pl_clr_cache;
  rt.create = create;
  rt.entry_read = entry_read;
  rt.entry_put = entry_put;
  rt.context = context;
  return rt;
}
