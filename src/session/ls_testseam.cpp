// The test seams of ls.cpp that session_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "session/session_testseam.h"
#include "session/internal/ls_state.h"

void ls_reset_for_tests() {
  using namespace ls_state;
  monitorReleaseShm();
  monitor_key = 0;
}
