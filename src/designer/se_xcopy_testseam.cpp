// The test seams of se_xcopy.cpp that designer_testseam.h declares, on the
// state its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "designer/designer_testseam.h"
#include "designer/internal/se_xcopy_state.h"

void se_xcopy_reset_for_tests() { se_xcopy_state::g_x = se_xcopy_state::XcopyState{}; }
