// The test seams of rtbrowse.cpp that rtlib_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "rtlib/rtlib_testseam.h"
#include "rtlib/internal/rtbrowse_state.h"

void rtbrowse_reset_for_tests() {
  using namespace rtbrowse_state;
  g_browse_key.clear();
}
