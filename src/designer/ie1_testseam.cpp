// The test seams of ie1.cpp that designer_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "designer/designer_testseam.h"
#include "designer/internal/ie1_state.h"

using namespace ie1_state;

void ie_reset_for_tests() {
  for (int level = kIeMaxLevels; level >= 1; --level) ie_close_blk(g_ie.open[level - 1]);
  g_editors.reset();
  g_ie = IeState{};
}
