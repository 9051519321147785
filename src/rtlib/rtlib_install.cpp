// The hooks the runtime library sets (rtlib_install): the readers of a
// detached process's default print block, the compile error file and its
// list for the compiler, and how each routine CALL names takes the PCB.
#include "compiler/pcerr.h"
#include "compiler/sccmpl.h"
#include "procrt/pidata.h"
#include "procrt/procrt.h"
#include "rtlib/rtfns.h"
#include "rtlib/rtlib.h"

void rtlib_install() {
  // A detached process's default print block reads the process's records.
  rt_on_pdf({pi_out_ctl, pi_pcb_dusr, pi_pcb_ddbxap});
  // The compiler writes its errors to CMPLERR and shows them through
  // "EM BUILD ERRORS"; the file and the prepared invocation exist once
  // rt_init has run, and are read when a compile fails.
  pc_on_cmpl_err({rt_cmpl_err_arb, rt_cmpl_err_invoc, pi_exec});
  // The compiler refuses a CALL whose "," or "." does not fit the routine.
  sc_on_call_pcb(rt_pcb_of_name);
}
