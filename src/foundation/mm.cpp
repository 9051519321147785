// Memory manager. Minimal form until pools are built: nothing to release.
#include "foundation/mm.h"

int mm_init() { return 1; }
void mm_clr_scope(uint32_t) {}
