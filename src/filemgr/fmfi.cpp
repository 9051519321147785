// File manager. Minimal form until the file manager is built: start-up
// succeeds with no files, a scope level has no files to close.
#include "filemgr/fmfi.h"

#include "foundation/mm.h"

int fm_init() { return mm_init(); }
void fm_clr_scope(uint32_t) {}
void fm_new_resgroup(resgroup*) {}
void fm_set_resgroup(resgroup*) {}
