// The test seam of sumtbl.cpp that formats_testseam.h declares. Built into
// the test library only (kivo_testseams), never into kivo.
#include "formats/formats_testseam.h"
#include "formats/internal/sumtbl_state.h"

void sumtbl_reset_for_tests() { sumtbl_state::g_sums.reset(); }
