// Stand-in for the output executor: the executors end their process
// normally (an inquiry runs its frames first), the clean-up
// asks for nothing, and every report step and call succeeds without
// printing. It keeps nothing: what tests record or script of these calls
// the test library installs over this table (support/report_record.h).
#include "foundation/memory.h"
#include "frames/frames.h"
#include "procrt/procrt.h"
#include "report/report.h"

uint32_t op_exec(PCB*) { return INVOC_END; }
uint32_t op_auto(PCB*) { return INVOC_END; }
// The least inquiry executor: a process whose module has frames runs them
// from the first (its interactive frame of type 14 shows and edits its
// image), then ends.
uint32_t op_inquire(PCB* pcb) {
  if (pcb != nullptr && pcb->frm_cnt != 0) fp_exec(pcb, 1);
  return INVOC_END;
}
uint32_t op_cleanup(PCB*) { return 0; }
void op_bld_sum(PCB*) {}
void op_sum_roll(PCB*) {}
void op_sof(PCB*, const uint8_t*) {}
void op_eof(PCB*, const uint8_t*) {}
uint32_t op_img_exec(PCB*) { return 0; }
void rm_put_browse(void*, uint32_t, int32_t, int32_t, const char*, const char*, const uint8_t*, uint32_t) {}
