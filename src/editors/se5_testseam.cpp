// The test seams of se5.cpp that editors_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "editors/editors_testseam.h"
#include "editors/internal/se5_state.h"

using namespace se5_state;

void se5_reset_for_tests() {
  g_dicts = SeDicts{};  // the files go with the file manager's reset
  g_convert.reset();
  g_convert_blocks.clear();
}
