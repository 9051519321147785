// The hooks the executors set in the layers below them
// (executors_install).
#include "executors/executors.h"

#include "executors/internal/ap.h"
#include "executors/internal/ip.h"
#include "executors/internal/mp.h"
#include "executors/internal/pb.h"
#include "executors/internal/pbqry.h"
#include "executors/internal/qp.h"
#include "filemgr/filemgr.h"
#include "foundation/codes.h"
#include "frames/frames.h"
#include "procrt/procrt.h"

void executors_install() {
  // The executors of the process types; QUERY's automatic run stays the
  // runtime's own.
  pi_on_executor(PT_MENU, mp_setup, mp_exec, mp_exec, mp_cleanup);
  pi_on_executor(PT_INPUT, ip_setup, ip_exec, ip_auto, ip_cleanup);
  for (uint8_t type : {PT_ACTION, PT_UPDATE, PT_JOB, PT_STATUS})
    pi_on_executor(type, nullptr, ap_exec, ap_exec, nullptr);
  pi_on_executor(PT_QUERY, qp_setup, qp_exec, nullptr, qp_cleanup);
  // The status lines of menus and of input and table-source processes.
  pi_on_upd_stat(PT_MENU, mp_upd_stat);
  pi_on_upd_stat(PT_INPUT, ip_upd_stat);
  pi_on_upd_stat(PT_TBLSRC, ip_upd_stat);
  // The query streams and pending queries of a process and a level.
  pi_on_queries({pb_clr_scope, pb_auto_setup, qp_copy_pend, qp_save_pend, qp_load_pend, pb_qry_id, pb_set_qry_id});
  // What the menu, input and action executors do in the frame loop.
  fp_on_executors({mp_sof, ip_sof, ip_eof, ip_clr_frm, ip_attach, ip_detach_children, ip_pre_invoc, ip_post_invoc,
                   ap_post_invoc, ip_mod_end});
  // A browse stream attaches through the PCF browse, whose driver starts
  // with the file manager's registry.
  fm_on_browse_attach(pb_attach);
  fms_on_browse_start(pb_init);
  // A query's build restores the state of the QUERY process it reads for.
  pb_on_load_suspend(load_suspend, free_suspend);
  // The executors' system processes.
  pi_on_sys_builtin("0LA", "STANDARD MOD LOG", ip_sys_std_mod_log);
  pi_on_sys_builtin("0LA", "QSLCT EDIT", qp_sys_qslct_edit);
  pi_on_sys_builtin("0LA", "QSORT EDIT", qp_sys_qsort_edit);
  pi_on_sys_builtin("0LA", "ACTION LOG", ap_sys_action_log);
  pi_on_sys_builtin("0LA", "CONSTRAIN ALOG ID", ap_sys_constrain_alog_id);
}
