// The test seams of rtexec.cpp that procrt_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "procrt/procrt_testseam.h"
#include "procrt/internal/rtexec_state.h"

void rtmacros_reset_for_tests() {
  using namespace rtexec_state;
  g_trace_0apps = -1;
  g_line_id = 0;
}
