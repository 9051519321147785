// The test seams of ie_gui.cpp that designer_testseam.h declares, on the
// state its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "designer/designer_testseam.h"
#include "designer/internal/ie_gui_state.h"

void ie_gui_reset_for_tests() { ie_gui_state::g_cut_buf.clear(); }

size_t ie_cut_buf_size_for_tests() { return ie_gui_state::g_cut_buf.size(); }
