// The hooks the report folder sets (report_install): its steps and calls,
// handed to the process runtime.
#include "procrt/procrt.h"
#include "report/report.h"

void report_install() {
  pi_on_report({op_exec, op_auto, op_inquire, op_cleanup, op_bld_sum, op_sum_roll, op_finish_pg, op_prt_buf, op_sof,
                op_eof, op_img_exec, rm_empty, rm_exec_img, rm_write_img_ex, rm_upd_chr, rm_upd_itm, rm_put_browse});
}
