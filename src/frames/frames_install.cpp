// The hooks the frame processor sets in the layers below it
// (frames_install).
#include "frames/frames.h"

#include "foundation/codes.h"
#include "foundation/memory.h"
#include "frames/internal/fpimg.h"
#include "frames/internal/fptbl.h"
#include "frames/internal/fpwdgt.h"
#include "procrt/procrt.h"
#include "screen/screen.h"

void frames_install() {
  // The texts of a level's table widgets are forgotten before its pools go.
  scope_on_clear(SCOPE_CLEAR_TABLES, fp_tbl_clr_scope);
  // The window manager finds a table widget's text through its handle.
  wm_on_table_text(fp_table_text);
  // A TBLSRC process runs its table source.
  pi_on_executor(PT_TBLSRC, nullptr, fp_tbl_exec, fp_tbl_exec, nullptr);
  // The system processes of the image loop.
  pi_on_sys_builtin("0LA", "SET ENTRY ATTRIBUTES", fp_sys_entry_attributes);
  pi_on_sys_builtin("0LA", "HELP", fp_sys_help);
  pi_on_sys_builtin("0LA", "HELP OPTION", fp_sys_help_option);
  pi_on_sys_builtin("0AD", "KEATERM (START OF IMAGE)", fp_sys_keaterm);
  pi_on_sys_builtin("0AD", "KEATERM (AFTER CHILD)", fp_sys_keaterm);
}
