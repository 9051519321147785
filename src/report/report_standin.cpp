// Stand-in for what the output executor does not build yet: an automatic
// OUTPUT process ends normally, an inquiry runs its frames (its
// interactive frame of type 14 shows and edits its image), then ends, and
// the browse records of the display instructions are dropped. What tests
// record or script of these calls the test library installs over this
// table (support/report_record.h).
#include "foundation/memory.h"
#include "frames/frames.h"
#include "procrt/procrt.h"
#include "report/report.h"

uint32_t op_auto(PCB*) { return INVOC_END; }
uint32_t op_inquire(PCB* pcb) {
  if (pcb != nullptr && pcb->frm_cnt != 0) fp_exec(pcb, 1);
  return INVOC_END;
}
void rm_put_browse(void*, uint32_t, int32_t, int32_t, const char*, const char*, const uint8_t*, uint32_t) {}
