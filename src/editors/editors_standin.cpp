// Stand-in for the image editor and for the statement editor's token
// conversion: no image editor answers, and statements keep their coded
// operands as stored.
#include "editors/editors.h"

#include <cstring>

#include "formats/se_parse.h"
#include "foundation/coding.h"

int ie_get_info(uint8_t*) { return 0; }
int ie_gui_edit(uint8_t*) { return 0; }

int cnv_token(uint8_t*, uint32_t, int, int) { return 1; }
