// The test seams of ut_struct.cpp that filemgr_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "filemgr/filemgr_testseam.h"
#include "filemgr/internal/ut_struct_state.h"

void ut_struct_reset_for_tests() {
  using namespace ut_struct_state;
  g_pd_keys = -1;
}
