// The test seams of pifile.cpp that procrt_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "procrt/procrt_testseam.h"
#include "procrt/internal/pifile_state.h"

void pifile_reset_for_tests() {
  using namespace pifile_state;
  g_first_level_errors = 0;
}
