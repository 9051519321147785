// The test seams of fmstruct.cpp that filemgr_testseam.h declares, on the
// state its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "filemgr/filemgr_testseam.h"
#include "filemgr/internal/fmstruct_state.h"

void fmstruct_reset_for_tests() { fmstruct_state::dictionaries.clear(); }
