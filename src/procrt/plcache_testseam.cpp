// The test seams of plcache.cpp that procrt_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "procrt/procrt_testseam.h"
#include "procrt/internal/plcache_state.h"
#include "procrt/internal/plcache.h"

void plcache_reset_for_tests() {
  using namespace plcache_state;
  while (!g_cache.empty()) purge_em(g_cache.back().m.get(), 0, nullptr);
}
