// The test seams of pisusp.cpp that procrt_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "procrt/procrt_testseam.h"
#include "procrt/internal/pisusp_state.h"

void pisusp_reset_for_tests() {
  using namespace pisusp_state;
  g_suspensions = 0;
  resumed_files().clear();
}
