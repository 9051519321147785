// The hooks the report folder sets (report_install): its steps and calls,
// handed to the process runtime.
#include "procrt/procrt.h"
#include "report/internal/rmbuf.h"
#include "report/internal/opstd.h"
#include "report/internal/rmimg.h"
#include "report/report.h"

namespace {

// Connects the process runtime to the report functions through one table of calls. The runtime
// holds a report as an untyped pointer, so small adapters turn it back into an rpt_blk before
// calling the buffer and image functions, while functions whose signatures already fit go into the
// table directly.
rpt_blk* report(void* r) { return static_cast<rpt_blk*>(r); }

// The interpreter names no spare buffer (0).
void pi_rm_empty(void* r, uint32_t number, int, int flush, int detach) { rm_empty(report(r), number, nullptr, flush, detach); }
// Without a report this gives 0, as do the three adapters below.
int pi_rm_exec_img(void* r, uint16_t number) { return r != nullptr ? rm_exec_img(report(r), number) : 0; }
uint16_t pi_rm_prt_img(void* r, const uint8_t* prt_img) { return r != nullptr ? rm_prt_img(report(r), prt_img) : 0; }
int pi_rm_upd_chr(void* r, const RmChrUpd& upd, int32_t value, int32_t mask) {
  return r != nullptr ? rm_upd_chr(report(r), upd, value, mask) : 0;
}
int pi_rm_upd_itm(void* r, uint8_t* item, int32_t value, int32_t mask) {
  return r != nullptr ? rm_upd_itm(report(r), item, value, mask) : 0;
}

}  // namespace

void report_install() {
  // The entries are matched by position, so a new call must take the same place here as in the
  // runtime's table.
  pi_on_report({op_exec, op_auto, op_inquire, op_cleanup, op_bld_sum, op_sum_roll, op_finish_pg, op_prt_buf, op_sof,
                op_eof, op_img_exec, pi_rm_empty, pi_rm_exec_img, pi_rm_prt_img, rm_write_img_ex, pi_rm_upd_chr,
                pi_rm_upd_itm, rm_put_browse});
}
