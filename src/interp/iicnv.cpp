// The conversion instructions: their handlers and their registration in the
// handler table. None is built yet; their opcodes end in inst_fns_err.
#include "interp/ii.h"

void ii_cnv_init() {}
