// The file instructions: their handlers and their registration in the
// handler table. None is built yet; their opcodes end in inst_fns_err.
#include "interp/ii.h"

void ii_fi_init() { ii_fi_read_init(); }
