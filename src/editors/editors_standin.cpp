// Stand-in for the image editor's designer edits: none is answered.
#include "editors/editors.h"

int ie_gui_edit(uint8_t*) { return 0; }
