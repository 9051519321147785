// The test seams of iicall.cpp that interp_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "interp/interp_testseam.h"
#include "interp/internal/iicall_state.h"

void ii_pif_reset_for_tests() {
  using namespace iicall_state;
  PifList& l = pifs();
  while (l.top != l.bottom) ii_remove_pif(l.top);
  l.next_id = 0;
}

void ii_call_reset_for_tests() {
  using namespace iicall_state;
  g_call = CallState{};
  ii_pif_reset_for_tests();
}
