// The hooks the interpreter sets in the layers below it (interp_install).
#include "foundation/codes.h"
#include "interp/internal/dbgstmt.h"
#include "interp/internal/iierr.h"
#include "interp/interp.h"
#include "procrt/runtime.h"

void interp_install() {
  // Runtime subroutines read their arguments from the call's frame.
  rt_on_args(ii_arg_reader());
  // The system processes of the error display and the debugger.
  pi_on_sys_builtin("0LA", "ERROR MESSAGE", ii_sys_error_message);
  pi_on_sys_builtin("0LA", "WATCH TRIGGER", dbg_sys_watch_trigger);
  pi_on_sys_builtin("0LA", "DEBUG", dbg_sys_debug);
  pi_on_sys_builtin("0LA", kDbgWatchFieldProc, dbg_sys_watch_field);
  pi_on_sys_builtin("0LA", kDbgStackProc, dbg_sys_stack);
}
