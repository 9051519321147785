// The test seams of ie_info.cpp that designer_testseam.h declares, on the
// state its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "designer/designer_testseam.h"
#include "designer/internal/ie_info_state.h"

using namespace ie_info_state;

void ie_info_reset_for_tests() {
  // The lists' files belong to the global scope, which the session's
  // reset closes; only the handles are forgotten here.
  g_ie_open.clear();
  g_ie_lists.reset();
  g_ie_se.reset();
  g_ie_se_handle = 0;
}
