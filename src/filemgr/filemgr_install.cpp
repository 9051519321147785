// The hooks the file manager sets in the foundation (filemgr_install).
#include "filemgr/internal/fmfi.h"
#include "foundation/memory.h"
#include "foundation/foundation.h"

void filemgr_install() {
  // A resource group made or made current gets the file manager's lists.
  ut_on_resgroup({fm_new_resgroup, fm_set_resgroup});
  // A level's files close after its windows and query streams.
  scope_on_clear(SCOPE_CLEAR_FILES, fm_clr_scope);
}
