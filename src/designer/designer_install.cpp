// The hooks the editing sessions set in the layers below them
// (designer_install).
#include "designer/designer.h"

#include "designer/internal/ie.h"
#include "editors/editors.h"

void designer_install() {
  // The window manager's look-up of the image being edited.
  ie_on_res(ie_res_info, ie_res_get);
}
