// The test seams of rtinit.cpp that rtlib_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "rtlib/rtlib_testseam.h"
#include "rtlib/internal/rtinit_state.h"

void rtinit_reset_for_tests() {
  using namespace rtinit_state;
  g_rt = RtInitState{};
}
