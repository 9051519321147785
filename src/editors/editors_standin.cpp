// Stand-in for the image editor: no image editor answers.
#include "editors/editors.h"

int ie_get_info(uint8_t*) { return 0; }
int ie_gui_edit(uint8_t*) { return 0; }
