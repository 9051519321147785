// The test seams of plem.cpp that procrt_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "procrt/procrt_testseam.h"
#include "procrt/internal/plem_state.h"

void plem_own_reset_for_tests() {
  using namespace plem_state;
  g_lock_wait_ms = 2000;
  g_on_wait = nullptr;
  g_vfy.reset();
  g_vfy_tried = false;
  g_pools.reset();
}
