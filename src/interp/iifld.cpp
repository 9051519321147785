// The field instructions: their registration in the handler table (the
// handlers live in iifield.cpp). The change and unpack lists are not built
// yet; their opcodes end in inst_fns_err.
#include "interp/ii.h"

void ii_fld_init() { ii_field_reg(); }
