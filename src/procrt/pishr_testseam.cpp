// The test seams of pishr.cpp that procrt_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "procrt/procrt_testseam.h"
#include "procrt/internal/pishr_state.h"

void pishr_reset_for_tests() {
  using namespace pishr_state;
  for (auto& t : g_saa) t.clear();
  g_log.reset();
  g_log_read = false;
}
