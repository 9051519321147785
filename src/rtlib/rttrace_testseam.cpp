// The test seams of rttrace.cpp that rtlib_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "rtlib/rtlib_testseam.h"
#include "rtlib/internal/rttrace_state.h"

void rttrace_reset_for_tests() {
  using namespace rttrace_state;
  rt_trace_arb = nullptr;
  g_trace = TraceState{};
}
