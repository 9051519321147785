// The test seams of se1.cpp that editors_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "editors/editors_testseam.h"
#include "editors/internal/se1_state.h"

using namespace se1_state;

void se1_reset_for_tests() {
  g_new_validator = true;
  g_pool = nullptr;  // the pool goes with the session's scope
  if (g_log != nullptr) alog_close(g_log);
  g_log = nullptr;
}
