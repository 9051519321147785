// The conversion instructions: their registration in the handler table.
// The moves and conversions between element types live in iimove.cpp; the
// other conversion instructions are not built yet and end in
// inst_fns_err.
#include "interp/ii.h"

void ii_cnv_init() { ii_move_reg(); }
