// The hooks the report folder sets (report_install): its steps and calls,
// handed to the process runtime. A process without a report prints
// nothing.
#include "procrt/procrt.h"
#include "report/internal/rmbuf.h"
#include "report/report.h"

namespace {

void pi_op_finish_pg(PCB* pcb, int frame_type) {
  if (pcb != nullptr && pcb->rpt_blk != nullptr) op_finish_pg(pcb, frame_type);
}
void pi_op_prt_buf(PCB* pcb, int detach, int position) {
  if (pcb != nullptr && pcb->rpt_blk != nullptr) op_prt_buf(pcb, detach, position);
}
// The interpreter names no spare buffer (0).
void pi_rm_empty(void* report, uint32_t number, int, int flush, int detach) {
  if (report != nullptr) rm_empty(static_cast<rpt_blk*>(report), number, nullptr, flush, detach);
}

}  // namespace

void report_install() {
  pi_on_report({op_exec, op_auto, op_inquire, op_cleanup, op_bld_sum, op_sum_roll, pi_op_finish_pg, pi_op_prt_buf,
                op_sof, op_eof, op_img_exec, pi_rm_empty, rm_exec_img, rm_write_img_ex, rm_upd_chr, rm_upd_itm,
                rm_put_browse});
}
