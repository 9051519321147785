// The test seams of se_edit.cpp that designer_testseam.h declares, on the
// state its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "designer/designer_testseam.h"
#include "designer/internal/se_edit_state.h"

void se_edit_reset_for_tests() { se_edit_state::g_se = se_edit_state::SeState{}; }

void se_edit_set_clean_slate_for_tests(bool clean) { se_edit_state::g_se.clean_slate = clean; }
