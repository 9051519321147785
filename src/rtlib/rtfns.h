// The runtime subroutines callable by name that the library serves: the
// table of its routines (int_fns_tbl) and the calls of the system's own
// library (kivo_calls). rtlib_install hands both to the interpreter, which
// writes them into the IFNS file at start-up (interp/internal/iifns.h: the record,
// the function slots and the routine form).
#pragma once

#include <span>

#include "interp/interp.h"

// The routines of the library, in table order.
extern const std::span<const RtFnsRow> int_fns_tbl;
// The system library's calls; a null name ends the list.
extern const KivoCall kivo_calls[];
