// The test seams of scmisc.cpp that compiler_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "compiler/compiler_testseam.h"
#include "compiler/internal/scmisc_state.h"

void scmisc_reset_for_tests() {
  using namespace scmisc_state;
  g_lib_no = 0;
}
