// The test seams of rtaddr.cpp that rtlib_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "rtlib/rtlib_testseam.h"
#include "rtlib/internal/rtaddr_state.h"

void rtaddr_reset_for_tests() {
  using namespace rtaddr_state;
  AddrState& s = state();
  for (const LevelPool& p : s.pools) {
    char name[kMmNameLen + 1] = {};
    pool_name(p.serial, name);
    if (MmPool* pool = mm_find_pool(name, p.level)) mm_destroy_pool(pool);
  }
  s.table.reset();
  s.refs.clear();
  s.handles.clear();
  s.pools.clear();
}
