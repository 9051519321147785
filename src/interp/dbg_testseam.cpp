// The test seams of dbg.cpp that interp_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "interp/interp_testseam.h"
#include "interp/internal/dbg_state.h"

void dbg_reset_for_tests() {
  using namespace dbg_state;
  while (DbgWatch* w = g_dbg.first) unlink_watch(w);
  g_dbg = DbgState{};
  com_dbg_ctl_bits = 0;
}
