// The hooks the editing sessions set in the layers below them
// (designer_install).
#include "designer/designer.h"

#include "designer/internal/ie.h"
#include "editors/editors.h"
#include "foundation/memory.h"

void designer_install() {
  // The window manager's look-up of the image being edited.
  ie_on_res(ie_res_info, ie_res_get);
  // The editors opened in a level end with it.
  scope_on_clear(SCOPE_CLEAR_EDITORS, ie_clr_scope);
}
