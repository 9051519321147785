// Temporary: the compile error list is the process compiler's; until it is
// here, statement errors are dropped.
#include "compiler/pcerr.h"

int pc_add_cmpl_err(PcBlk*, int, const uint8_t*, uint32_t, uint32_t, uint32_t) { return 0; }
