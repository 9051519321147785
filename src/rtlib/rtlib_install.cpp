// The hooks the runtime library sets (rtlib_install): the compile error
// file and its list for the compiler, how each routine CALL names takes the
// PCB, the routine tables and the error screen for the interpreter, the
// trace, the default print block and the compile error records for the
// process runtime.
#include "compiler/compiler.h"
#include "interp/interp.h"
#include "procrt/procrt.h"
#include "dictionary/ddcompile.h"
#include "rtlib/internal/rtdb.h"
#include "rtlib/internal/rterr.h"
#include "rtlib/rtfns.h"
#include "rtlib/rtlib.h"
#include "rtlib/internal/rtscan.h"
#include "rtlib/internal/rttrace.h"

void rtlib_install() {
  // The compiler writes its errors to CMPLERR and shows them through
  // "EM BUILD ERRORS"; the file and the prepared invocation exist once
  // rt_init has run, and are read when a compile fails.
  pc_on_cmpl_err({rt_cmpl_err_arb, rt_cmpl_err_invoc, pi_exec});
  // The compiler refuses a CALL whose "," or "." does not fit the routine.
  sc_on_call_pcb(rt_pcb_of_name);
  // The interpreter writes the library's routines into IFNS and shows its
  // error screens through the library's.
  ii_on_routines({int_fns_tbl, kivo_calls});
  ii_on_rt_err(rt_err, rt_err_dspl_arb);
  // The process runtime traces, fills a detached process's default print
  // block, lists the compile errors and starts an input process at the
  // record a report browse left through the library; a level's end
  // releases the scans set up in it, however the level ended.
  pi_on_library({rt_trace_is_open, rt_trace, rt_dflt_disp, rt_cmpl_err_each, rt_browse_pos, rt_clr_browse_buf,
                 rt_scan_clr_scope});
  // The restructure runs its generated processes through the runtime.
  db_on_runtime(rtdb_runtime());
}
