// The test seams of plres.cpp that procrt_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "procrt/procrt_testseam.h"
#include "procrt/internal/plres_state.h"

void plres_reset_for_tests() {
  using namespace plres_state;
  g_log.reset();
  g_log_opened = false;
  g_cache = PiKeptFile{};
  g_lists.clear();
  g_bodies.reset();
  if (g_pool != nullptr) mm_destroy_pool(g_pool);
  g_pool = nullptr;
}
