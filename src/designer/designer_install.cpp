// The hooks the editing sessions set in the layers below them
// (designer_install).
#include "designer/designer.h"

#include "designer/ie_edit.h"
#include "designer/internal/ie.h"
#include "editors/editors.h"
#include "foundation/memory.h"
#include "screen/tmnet.h"

void designer_install() {
  // The window manager's look-up of the image being edited.
  ie_on_res(ie_res_info, ie_res_get);
  // The editors opened in a level end with it.
  scope_on_clear(SCOPE_CLEAR_EDITORS, ie_clr_scope);
  // The graphical designer's information requests and edits while a
  // show waits.
  static const TmnetImageEditor editor{ie_get_info, ie_gui_edit};
  tmnet_srv_set_image_editor(&editor);
}
